// tolvek-tcpexec PORTFILE PROGRAM [ARGS...]
// Listens on 127.0.0.1 (any free port), writes the port to PORTFILE, and starts PROGRAM for
// every accepted connection with the socket as its stdin, stdout and stderr, the way inetd
// starts telnetd. Ends on SIGTERM or SIGINT, passing SIGTERM on to the programs it started.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

volatile sig_atomic_t g_stop = 0;

void onStop(int) { g_stop = 1; }
void onChild(int) {}

bool writePortFile(const std::string &path, unsigned port)
{
    // Written aside and renamed, so a reader never sees half a number.
    const std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fprintf(f, "%u\n", port) > 0;
    if (std::fclose(f) != 0 || !ok)
        return false;
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

void reap(std::set<pid_t> &children)
{
    pid_t pid;
    while ((pid = waitpid(-1, nullptr, WNOHANG)) > 0)
        children.erase(pid);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORTFILE PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }

    // SIGTERM and SIGCHLD stay blocked except inside ppoll: no signal is lost between a check
    // and the wait.
    sigset_t blocked, during;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGCHLD);
    sigprocmask(SIG_BLOCK, &blocked, &during);
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = onChild;
    sigaction(SIGCHLD, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        std::perror("socket");
        return 1;
    }
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(listener, 16) != 0
        || getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        std::perror("listen");
        return 1;
    }
    if (!writePortFile(argv[1], ntohs(addr.sin_port))) {
        std::perror(argv[1]);
        return 1;
    }

    std::set<pid_t> children;
    while (!g_stop) {
        pollfd p{listener, POLLIN, 0};
        const int n = ppoll(&p, 1, nullptr, &during);
        reap(children);
        if (n <= 0)
            continue; // EINTR: a signal; the loop condition decides
        const int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0)
            continue;
        const pid_t pid = fork();
        if (pid == 0) {
            signal(SIGTERM, SIG_DFL);
            signal(SIGINT, SIG_DFL);
            signal(SIGCHLD, SIG_DFL);
            signal(SIGPIPE, SIG_DFL);
            sigprocmask(SIG_SETMASK, &during, nullptr);
            // dup2 clears close-on-exec on the copies; the original goes at exec.
            if (dup2(conn, 0) < 0 || dup2(conn, 1) < 0 || dup2(conn, 2) < 0)
                _exit(127);
            execv(argv[2], argv + 2);
            std::perror(argv[2]);
            _exit(127);
        }
        if (pid < 0)
            std::perror("fork");
        else
            children.insert(pid);
        close(conn);
    }

    close(listener);
    for (pid_t pid : children)
        kill(pid, SIGTERM);
    while (!children.empty()) {
        const pid_t pid = waitpid(-1, nullptr, 0);
        if (pid < 0 && errno != EINTR)
            break;
        if (pid > 0)
            children.erase(pid);
    }
    return 0;
}
