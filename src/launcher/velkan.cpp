// velkan: starts "tolvek CONMON" from the current directory and returns at once.
// Arguments are ignored. The outcome goes to a diagnostic log, velkan.log in the
// per-user data folder ($TOLVEK_DATA_DIR, else $XDG_DATA_HOME/tolvek, else
// ~/.local/share/tolvek); a failure is also printed on the console. The exit code
// is 0 whatever happened, so callers cannot tell the cases apart by it.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr const char *kProgram = "tolvek";
constexpr off_t kLogLimit = 256 * 1024;

std::string dataDir()
{
    if (const char *d = std::getenv("TOLVEK_DATA_DIR"); d && *d)
        return d;
    std::string base;
    if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x)
        base = x;
    else if (const char *h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.local/share";
    else
        return std::string();
    return base + "/tolvek";
}

void makePath(const std::string &dir)
{
    std::string part;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            part = dir.substr(0, i);
            mkdir(part.c_str(), 0700);
        }
    }
}

std::string currentDirectory()
{
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Diagnostic log: one time-stamped line per message. Failing to log changes nothing.
void logLine(const std::string &text)
{
    const std::string dir = dataDir();
    if (dir.empty())
        return;
    makePath(dir);
    const std::string path = dir + "/velkan.log";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_size > kLogLimit)
        std::rename(path.c_str(), (path + ".1").c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    struct tm tmv {};
    if (localtime_r(&now, &tmv))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmv);
    const std::string line = std::string(stamp) + " velkan[" + std::to_string(getpid()) + "]: " + text + "\n";
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

std::string format(const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Starts the program detached: its own session, standard streams on /dev/null and
// no other descriptors, the launcher's environment and current directory.
int startProgram(const std::string &path, pid_t &pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int rc = posix_spawn_file_actions_init(&actions);
    if (rc != 0)
        return rc;
    rc = posix_spawnattr_init(&attr);
    if (rc != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return rc;
    }
    for (int fd = 0; fd <= 2 && rc == 0; ++fd)
        rc = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
#endif
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attr, flags);
    if (rc == 0)
        rc = posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&attr, &defaults);
    if (rc == 0) {
        char arg0[] = "tolvek";
        char arg1[] = "CONMON";
        char *argv[] = {arg0, arg1, nullptr};
        rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

} // namespace

int main()
{
    const std::string cwd = currentDirectory();
    // The current directory only, never the search path.
    const std::string path = (cwd.empty() ? std::string(".") : cwd) + "/" + kProgram;
    pid_t pid = 0;
    const int rc = startProgram(path, pid);
    if (rc == 0) {
        logLine(format("Successfully started %s.  Process-id=%d.", kProgram, int(pid)));
        return 0;
    }
    const std::string message = format("Failed to start %s.  GetLastError=%d. %s", kProgram, rc, std::strerror(rc));
    logLine(message);
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
    logLine("Current directory: " + cwd);
    return 0;
}
