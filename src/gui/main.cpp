/*
 * Hands the whole program run to TolvekMain and returns its exit code.
 */
#include "Startup.h"

int main(int argc, char **argv) { return TolvekMain(argc, argv); }
