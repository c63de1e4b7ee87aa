#pragma once
// Other local users can read a process's arguments in /proc/<pid>/cmdline. The
// password of a logon switch ("CONuser/password", "ADDtext/...") is wiped there
// once the arguments have been copied; the copy is what the program reads on.

namespace tolvek {

class ArgvScrub {
public:
    // Where the secret part of an argument begins (after the first '/' that follows a
    // CON or ADD switch), or -1 when the argument carries none.
    static int secretOffset(const char *arg);
    // Overwrites the secret part of every such argument in place with NUL bytes.
    // Returns how many arguments were wiped.
    static int scrub(int argc, char **argv);
};

} // namespace tolvek
