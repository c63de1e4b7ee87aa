/*
 * Finds who owns the far end of a local TCP connection by turning both socket addresses into the
 * text the kernel's socket tables print. It then scans those tables for the row where the peer is
 * the local side and this socket is the remote side. formsOf gives each endpoint both an IPv4 and
 * an IPv6 spelling, and search reads one table and returns the uid of the first matching row.
 * uidOf tries the IPv4 table only when both ends have an IPv4 form, then tcp6. isLoopback does not
 * use the tables.
 */
#include "PeerOwner.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tolvek {

namespace {

// An address as the kernel's tables print it: the raw 32-bit words of the address in
// hexadecimal (host byte order), a colon, then the port.
struct TableAddress {
    QByteArray hex; // 8 characters (tcp) or 32 (tcp6)
    uint16_t port = 0;
};

QByteArray wordsHex(const void *raw, int words)
{
    QByteArray out;
    const auto *w = static_cast<const uint32_t *>(raw);
    for (int i = 0; i < words; ++i) {
        uint32_t v = 0;
        std::memcpy(&v, w + i, sizeof v);
        out += QByteArray::number(v, 16).rightJustified(8, '0').toUpper();
    }
    return out;
}

// Both ways one endpoint can appear: in tcp as IPv4, in tcp6 as IPv6 or IPv4-mapped.
struct Forms {
    QByteArray v4;
    QByteArray v6;
    uint16_t port = 0;
};

bool formsOf(const sockaddr *sa, Forms &f)
{
    if (sa->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(sa);
        f.v4 = wordsHex(&in->sin_addr, 1);
        // Builds ::ffff:a.b.c.d, so an IPv4 endpoint also matches the tcp6 row of a dual-stack
        // socket.
        in6_addr mapped{};
        mapped.s6_addr[10] = 0xff;
        mapped.s6_addr[11] = 0xff;
        std::memcpy(&mapped.s6_addr[12], &in->sin_addr, 4);
        f.v6 = wordsHex(&mapped, 4);
        f.port = ntohs(in->sin_port);
        return true;
    }
    if (sa->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(sa);
        f.v6 = wordsHex(&in6->sin6_addr, 4);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
            f.v4 = wordsHex(&in6->sin6_addr.s6_addr[12], 1);
        f.port = ntohs(in6->sin6_port);
        return true;
    }
    return false;
}

bool parseEndpoint(const QByteArray &text, TableAddress &a)
{
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return false;
    bool ok = false;
    a.hex = text.left(colon).toUpper();
    // The table prints the port in hexadecimal, so "0016" is 22.
    a.port = uint16_t(text.mid(colon + 1).toUInt(&ok, 16));
    return ok;
}

bool matches(const TableAddress &a, const Forms &f, bool six)
{
    // The empty check stops a missing form from matching an empty address field.
    return a.port == f.port && a.hex == (six ? f.v6 : f.v4) && !a.hex.isEmpty();
}

std::optional<uint32_t> search(const char *table, bool six, const Forms &peer, const Forms &self)
{
    QFile f(QString::fromLatin1(table));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> rows = f.readAll().split('\n');
    // The empty row left after the final newline is dropped by the column count below.
    for (qsizetype i = 1; i < rows.size(); ++i) { // the first row names the columns
        // simplified removes the leading padding and runs of spaces, so the column positions hold
        // for every row.
        const QList<QByteArray> cols = rows[i].simplified().split(' ');
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        if (cols.size() < 8)
            continue;
        TableAddress local, remote;
        if (!parseEndpoint(cols[1], local) || !parseEndpoint(cols[2], remote))
            continue;
        // The roles are crossed: the peer's own socket lists the peer address as local and ours as
        // remote.
        if (!matches(local, peer, six) || !matches(remote, self, six))
            continue;
        bool ok = false;
        // Column 7 is the uid; a row whose uid does not parse is passed over.
        const uint32_t uid = cols[7].toUInt(&ok);
        if (ok)
            return uid;
    }
    return std::nullopt;
}

} // namespace

std::optional<uint32_t> PeerOwner::uidOf(const sockaddr *peer, const sockaddr *self)
{
    Forms p, s;
    if (!formsOf(peer, p) || !formsOf(self, s))
        return std::nullopt;
    // An IPv6-only endpoint has no IPv4 form, so the tcp table cannot hold its row.
    if (!p.v4.isEmpty() && !s.v4.isEmpty()) {
        if (const auto uid = search("/proc/net/tcp", false, p, s))
            return uid;
    }
    // Also reached after a tcp miss, because a dual-stack socket shows up only in tcp6.
    return search("/proc/net/tcp6", true, p, s);
}

std::optional<uint32_t> PeerOwner::uidOfPeer(int fd)
{
    sockaddr_storage peer{}, self{};
    socklen_t pl = sizeof peer, sl = sizeof self;
    // Both addresses are needed; sockaddr_storage is large enough for either family.
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &pl) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&self), &sl) != 0)
        return std::nullopt;
    return uidOf(reinterpret_cast<const sockaddr *>(&peer), reinterpret_cast<const sockaddr *>(&self));
}

bool PeerOwner::isLoopback(const sockaddr *peer)
{
    if (peer->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(peer);
        // The top byte of the host-order address is the first octet, so any 127.x.y.z counts.
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (peer->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(peer);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr))
            return true;
        // Byte 12 is the first octet of the embedded IPv4 address.
        return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

} // namespace tolvek
