#pragma once
// Which local user owns the other end of a TCP connection, read from the kernel's
// socket tables (/proc/net/tcp and tcp6). A listening session uses it to refuse
// connections from other users of the same machine.
#include <cstdint>
#include <optional>

struct sockaddr;

namespace tolvek {

class PeerOwner {
public:
    // The uid of the local socket whose own address is `peer` and whose remote address is
    // `self` (both IPv4 or IPv6, as getpeername/getsockname give them). Empty when no such
    // socket is on this machine (a remote peer, or one already gone).
    static std::optional<uint32_t> uidOf(const sockaddr *peer, const sockaddr *self);
    // The same for an accepted socket.
    static std::optional<uint32_t> uidOfPeer(int fd);
    // Whether `peer` is a loopback address (127/8, ::1, or IPv4-mapped 127/8).
    static bool isLoopback(const sockaddr *peer);
};

} // namespace tolvek
