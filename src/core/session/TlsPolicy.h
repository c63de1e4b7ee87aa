#pragma once
// How a TLS host is checked: the system's trust store plus a site's CA file, the host
// name, an optional pinned key, and the words a refusal is reported in.
#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QSslError>

namespace tolvek {

class Options;

class TlsPolicy {
public:
    // The system CAs plus those in the site CA file, the peer verified, TLS 1.2 or later.
    // `warning` gets a line when the site CA file is set but gives no certificate.
    static QSslConfiguration forHost(const Options &options, QByteArray *warning = nullptr);

    // The pinned SHA-256 of the host's public key (32 bytes), empty when none is set.
    // tolvek.ini, section "TlsPins", key the host name in lower case; the value is
    // "sha256//<base64>" or hex (colons allowed).
    static QByteArray pinFor(const QByteArray &host);
    // Empty when `text` is no pin in either form.
    static QByteArray parsePin(const QByteArray &text);

    // SHA-256 of the certificate's SubjectPublicKeyInfo, empty when it cannot be read.
    static QByteArray keyPin(const QSslCertificate &cert);
    static QByteArray keyPinText(const QSslCertificate &cert) { return "sha256//" + keyPin(cert).toBase64(); }
    // SHA-256 of the whole certificate as "AA:BB:...".
    static QByteArray fingerprint(const QSslCertificate &cert);

    // Why the verification failed, in words, for the first error that matters.
    static QByteArray reasonFor(const QList<QSslError> &errors, const QByteArray &host);
    // "TLS refused for <host>: <reason>. Certificate SHA-256 <fp>, key pin sha256//..."
    static QByteArray refusalText(const QByteArray &host, const QByteArray &reason, const QSslCertificate &cert);
    // "TLS 1.3" and the like.
    static QByteArray protocolName(QSsl::SslProtocol protocol);
};

} // namespace tolvek
