/*
 * Turns a written host into a HostSpec and back, and keeps saved hosts across two settings files.
 * parse strips an optional "tls:" and splits host and port in one of three shapes: bracketed IPv6,
 * bare IPv6, or a name with an optional port. It checks each part and reports the first failure
 * through refuse. display and text rebuild the spec from the parsed fields. savedHost and saveHost
 * keep the plain host in ravelin.ini and the TLS tick in tolvek.ini, so the two are always read or
 * written together.
 */
#include "HostSpec.h"

#include "platform/Profile.h"

#include <QHostAddress>

#include <algorithm>

namespace tolvek {

namespace {

constexpr const char *kRavelinIni = "ravelin.ini";
constexpr const char *kHostSection = "SaveHost";
constexpr const char *kTolvekIni = "TOLVEK.INI";
constexpr const char *kTlsSection = "Tls";

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_';
}

// A DNS name or IPv4 literal; a leading '-' could pass for an option to tools it reaches.
bool isHostName(const QByteArray &name)
{
    // Rejects names over 253 characters, a leading '.' and the empty label that ".." makes; a
    // trailing '.' is accepted.
    if (name.size() > 253 || name.startsWith('-') || name.startsWith('.') || name.contains(".."))
        return false;
    for (const char c : name)
        if (!isNameChar(c))
            return false;
    return true;
}

bool isIpv6(const QByteArray &text)
{
    QHostAddress address;
    // QHostAddress also parses IPv4, so the protocol check limits this to IPv6.
    return address.setAddress(QString::fromLatin1(text)) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace

std::optional<HostSpec> HostSpec::parse(const QByteArray &spec, QByteArray *error)
{
    const auto refuse = [&](const QByteArray &reason) -> std::optional<HostSpec> {
        if (error)
            *error = "Host \"" + spec + "\": " + reason;
        return std::nullopt;
    };
    HostSpec h;
    QByteArray rest = spec.trimmed();
    // The prefix is matched case-insensitively ("TLS:" works). It moves the default port to 992,
    // which a written port still replaces.
    if (rest.left(4).toLower() == "tls:") {
        h.tls = true;
        h.port = kTelnetsPort;
        rest = rest.mid(4);
    }
    QByteArray portText;
    if (rest.startsWith('[')) {
        const qsizetype close = rest.indexOf(']');
        if (close < 0)
            return refuse("the \"[\" of an IPv6 address is not closed");
        // Example: "[::1]:2992" gives host "::1" and port text "2992", while "[::1]" keeps the
        // default port.
        h.host = rest.mid(1, close - 1);
        const QByteArray after = rest.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(':'))
            return refuse("unexpected text after the IPv6 address");
        if (!after.isEmpty())
            portText = after.mid(1);
        h.portGiven = !after.isEmpty();
        if (h.host.isEmpty())
            return refuse("no host name given");
        if (!isIpv6(h.host))
            return refuse("\"" + h.host + "\" is not an IPv6 address");
    } else if (rest.count(':') > 1) {
        // Several colons and no brackets: an IPv6 address on the default port.
        h.host = rest;
        // A bare IPv6 address cannot carry a port, so portGiven stays false and the default port
        // holds.
        if (!isIpv6(h.host))
            return refuse("\"" + h.host + "\" is not an IPv6 address; write \"[address]:port\"");
    } else {
        const qsizetype colon = rest.indexOf(':');
        h.host = colon < 0 ? rest : rest.left(colon);
        // "name:" counts as a written port with empty text, which the port check below refuses.
        h.portGiven = colon >= 0;
        if (h.portGiven)
            portText = rest.mid(colon + 1);
        if (h.host.isEmpty())
            return refuse("no host name given");
        if (!isHostName(h.host))
            return refuse("\"" + h.host + "\" is not a host name or address");
    }
    if (h.portGiven) {
        bool ok = false;
        const int port = portText.toInt(&ok);
        // Digits only: toInt would also take a sign or spaces.
        const bool digits = !portText.isEmpty() && portText.size() <= 5
                && std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Example: "00080" passes as 80 (five digits). "65536" passes the digit test but fails the
        // range, and an empty text fails both.
        if (!ok || !digits || port < 1 || port > 65535)
            return refuse("port \"" + portText + "\" is not a number from 1 to 65535");
        h.port = port;
    }
    return h;
}

QByteArray HostSpec::display() const
{
    if (!portGiven)
        return host;
    // Brackets are added only when the host has a ':' (IPv6) and a port was written. A lone "::1"
    // stays bare, which parse reads back as bare IPv6.
    const QByteArray name = host.contains(':') ? "[" + host + "]" : host;
    return name + ":" + QByteArray::number(port);
}

QByteArray HostSpec::text() const { return tls ? "tls:" + display() : display(); }

QByteArray HostSpec::savedHost(const char *key, const QByteArray &def)
{
    const QByteArray host = Profile::getString(kRavelinIni, kHostSection, key, def);
    // An empty saved host is returned without "tls:" even when the tick is set.
    if (host.isEmpty() || Profile::getInt(kTolvekIni, kTlsSection, key, 0) == 0)
        return host;
    return "tls:" + host;
}

bool HostSpec::saveHost(const char *key, const QByteArray &spec)
{
    const std::optional<HostSpec> h = parse(spec);
    if (!h)
        return false;
    if (!h->tls) {
        // The tick is deleted only when present, so a plain save normally writes just ravelin.ini.
        if (!Profile::getString(kTolvekIni, kTlsSection, key, QByteArray()).isEmpty())
            Profile::deleteKey(kTolvekIni, kTlsSection, key);
        // A plain spec is stored as the user wrote it, not as display() rebuilds it.
        return Profile::writeString(kRavelinIni, kHostSection, key, spec);
    }
    // Both writes are attempted, and the result is true only when both succeed.
    const bool saved = Profile::writeString(kRavelinIni, kHostSection, key, h->display());
    return Profile::writeString(kTolvekIni, kTlsSection, key, "1") && saved;
}

} // namespace tolvek
