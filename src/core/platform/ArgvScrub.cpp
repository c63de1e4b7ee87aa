/*
 * Hides logon passwords in the process's argument list: secretOffset finds where an argument's
 * secret starts, and scrub overwrites it in argv in place.
 */
#include "ArgvScrub.h"

#include <cstring>

namespace tolvek {

int ArgvScrub::secretOffset(const char *arg)
{
    if (!arg)
        return -1;
    const char *p = arg;
    if (*p == '/' || *p == '-')
        ++p;
    // Only the exact text "CONMON" is excluded; "CONMONX" still counts as a logon switch.
    const bool logon = std::strncmp(p, "CON", 3) == 0 && std::strcmp(p, "CONMON") != 0;
    const bool batch = std::strncmp(p, "ADD", 3) == 0;
    if (!logon && !batch)
        return -1;
    const char *slash = std::strchr(p + 3, '/');
    if (!slash)
        return -1;
    // The offset counts from the start of the argument, prefix included: "-CONuser/pw" gives 9.
    return int(slash + 1 - arg);
}

int ArgvScrub::scrub(int argc, char **argv)
{
    int wiped = 0;
    // argv[0] is skipped. An argument with nothing after the slash is neither wiped nor counted.
    for (int i = 1; i < argc; ++i) {
        const int at = secretOffset(argv[i]);
        if (at < 0 || argv[i][at] == '\0')
            continue;
        // Byte by byte, so the compiler cannot drop it as a dead store.
        for (volatile char *c = argv[i] + at; *c; ++c)
            *c = '\0';
        ++wiped;
    }
    return wiped;
}

} // namespace tolvek
