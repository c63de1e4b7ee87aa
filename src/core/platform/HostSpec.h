#pragma once
// A host as the user writes it: "name", "name:port", "tls:name" or "tls:name:port".
// Plain hosts use the telnet port, TLS hosts the telnets port. An IPv6 literal is
// written bare ("::1", default port) or in brackets ("[::1]:2992").
#include <QByteArray>

#include <optional>

namespace tolvek {

class HostSpec {
public:
    static constexpr int kTelnetPort = 23;
    static constexpr int kTelnetsPort = 992;

    bool tls = false;
    QByteArray host; // name or address, without brackets
    int port = kTelnetPort;
    bool portGiven = false; // the port was written, not taken by default

    // Nothing for an empty name, a port outside 1..65535, or characters no host name
    // or address has; `error` then says which, naming the spec.
    static std::optional<HostSpec> parse(const QByteArray &spec, QByteArray *error = nullptr);

    // The host as shown and used in file names: without "tls:", the port only when written.
    QByteArray display() const;
    // The spec again, "tls:" included.
    QByteArray text() const;

    // The host saved under `key` of the host settings, `def` when none is saved.
    // ravelin.ini (shared with the editor) holds the plain host; the TLS tick for
    // the same key lives in tolvek.ini, so the editor never sees "tls:".
    static QByteArray savedHost(const char *key, const QByteArray &def = QByteArray());
    // Saves `spec` under `key`: a plain spec goes to ravelin.ini as written and
    // clears the tick; a TLS spec stores its plain host and sets the tick. A spec
    // that does not parse saves nothing and returns false.
    static bool saveHost(const char *key, const QByteArray &spec);
};

} // namespace tolvek
