#pragma once
// The program's start-up sequence on top of the core application object.
int TolvekMain(int argc, char **argv);
