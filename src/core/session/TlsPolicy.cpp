/*
 * Builds the TLS configuration a host connection uses, and turns pins, certificates and
 * verification errors into bytes and words. forHost starts from Qt's default configuration and
 * adds the certificates in the site CA file. pinFor reads a host's pin from the profile, and
 * parsePin accepts it either as base64 after "sha256//" or as 64 hex digits; both forms give 32
 * bytes to compare with keyPin's hash of the certificate's public key. reasonFor picks one error
 * to report, and refusalText joins it with the certificate's fingerprint and its pin, printed in
 * the same sha256// form that parsePin reads.
 */
#include "TlsPolicy.h"

#include "platform/Options.h"
#include "platform/Profile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <cctype>

namespace tolvek {

namespace {
constexpr const char *kTolvekIni = "TOLVEK.INI";
constexpr const char *kPinSection = "TlsPins";

// Lists the DNS names first, then the IP addresses, from the subject alternative names. Only when
// there are none does it fall back to the subject common name, and it gives "no name" when that is
// empty too, so a mismatch report always names something.
QByteArray certNames(const QSslCertificate &cert)
{
    QStringList names = cert.subjectAlternativeNames().values(QSsl::DnsEntry);
    for (const QString &ip : cert.subjectAlternativeNames().values(QSsl::IpAddressEntry))
        names.append(ip);
    if (names.isEmpty())
        names = cert.subjectInfo(QSslCertificate::CommonName);
    return names.isEmpty() ? QByteArray("no name") : names.join(QStringLiteral(", ")).toLatin1();
}
} // namespace

QSslConfiguration TlsPolicy::forHost(const Options &options, QByteArray *warning)
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    // An unset CA file leaves the default trust store as it is.
    if (!options.m_tlsCaFile.isEmpty()) {
        QList<QSslCertificate> cas = conf.caCertificates();
        const QList<QSslCertificate> site =
                QSslCertificate::fromPath(QString::fromLocal8Bit(options.m_tlsCaFile), QSsl::Pem);
        // The site list is appended even when it is empty, so a file without PEM certificates
        // costs only the warning. The warning is written only when the caller passed a place for
        // it.
        if (site.isEmpty() && warning)
            *warning = "TlsCaFile " + options.m_tlsCaFile + " holds no PEM certificate";
        cas += site;
        conf.setCaCertificates(cas);
    }
    return conf;
}

QByteArray TlsPolicy::parsePin(const QByteArray &text)
{
    const QByteArray t = text.trimmed();
    // Base64 form: the 8 characters of "sha256//" are skipped and decoding aborts on any invalid
    // character. Anything that does not decode to exactly 32 bytes is rejected.
    if (t.startsWith("sha256//")) {
        const auto decoded = QByteArray::fromBase64Encoding(t.mid(8), QByteArray::AbortOnBase64DecodingErrors);
        return decoded && decoded.decoded.size() == 32 ? decoded.decoded : QByteArray();
    }
    // Hex form: colons are removed first, so "AB:CD:..." with 32 pairs and plain 64 hex digits
    // both pass. Every character is checked before fromHex, so any non-hex character rejects the
    // whole pin.
    QByteArray hex = t;
    hex.replace(':', QByteArray());
    if (hex.size() != 64)
        return {};
    for (const char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    return QByteArray::fromHex(hex);
}

QByteArray TlsPolicy::pinFor(const QByteArray &host)
{
    // The host is looked up in lower case, so a pin stored under a lower-case key matches whatever
    // case the host was given in. An absent or empty entry means no pin, not a pin that failed to
    // parse.
    const QByteArray value = Profile::getString(kTolvekIni, kPinSection, host.toLower(), QByteArray());
    return value.isEmpty() ? QByteArray() : parsePin(value);
}

QByteArray TlsPolicy::keyPin(const QSslCertificate &cert)
{
    const QByteArray der = cert.toDer();
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    // The certificate's DER bytes are parsed again with OpenSSL to reach its encoded
    // SubjectPublicKeyInfo.
    X509 *x = d2i_X509(nullptr, &p, long(der.size()));
    if (!x)
        return {};
    QByteArray spki;
    unsigned char *out = nullptr;
    // With a null output pointer, i2d allocates the encoding itself, which is why it is released
    // with OPENSSL_free. A failure leaves spki empty, so the pin is empty instead of a hash of
    // nothing.
    const int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &out);
    if (len > 0) {
        spki = QByteArray(reinterpret_cast<const char *>(out), len);
        OPENSSL_free(out);
    }
    X509_free(x);
    return spki.isEmpty() ? QByteArray() : QCryptographicHash::hash(spki, QCryptographicHash::Sha256);
}

QByteArray TlsPolicy::fingerprint(const QSslCertificate &cert)
{
    // Example: 32 digest bytes become 64 upper-case hex digits joined by 31 colons, 95 characters
    // in all.
    return cert.digest(QCryptographicHash::Sha256).toHex(':').toUpper();
}

QByteArray TlsPolicy::reasonFor(const QList<QSslError> &errors, const QByteArray &host)
{
    // OpenSSL lists the name after the chain, but a wrong name says most: report it first.
    for (const QSslError &e : errors)
        if (e.error() == QSslError::HostNameMismatch)
            return "host name mismatch: the certificate names " + certNames(e.certificate()) + ", not " + host;
    // Otherwise the first error in list order that is a trust or validity problem decides the
    // reason; any other error is skipped in this pass.
    for (const QSslError &e : errors) {
        switch (e.error()) {
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateRejected: {
            // The issuer's common names are appended only when the certificate has any.
            const QStringList issuer = e.certificate().issuerInfo(QSslCertificate::CommonName);
            return "unknown CA: the certificate's issuer is not trusted"
                    + (issuer.isEmpty() ? QByteArray() : " (" + issuer.join(QStringLiteral(", ")).toUtf8() + ")");
        }
        case QSslError::CertificateExpired:
            return "certificate expired on " + e.certificate().expiryDate().toString(Qt::ISODate).toLatin1();
        case QSslError::CertificateNotYetValid:
            return "certificate not valid before " + e.certificate().effectiveDate().toString(Qt::ISODate).toLatin1();
        default: break;
        }
    }
    // When no error was recognised, this gives Qt's own text for the first error, or a generic
    // reason when the list is empty.
    return errors.isEmpty() ? QByteArray("handshake failed") : errors.first().errorString().toUtf8();
}

QByteArray TlsPolicy::refusalText(const QByteArray &host, const QByteArray &reason, const QSslCertificate &cert)
{
    const QByteArray text = "TLS refused for " + host + ": " + reason + ".";
    // A null certificate has nothing to fingerprint, so the text says that none was received.
    if (cert.isNull())
        return text + " No certificate was received.";
    return text + " Certificate SHA-256 " + fingerprint(cert) + ", key pin " + keyPinText(cert);
}

QByteArray TlsPolicy::protocolName(QSsl::SslProtocol protocol)
{
    // Any other protocol value is shown as plain "TLS".
    switch (protocol) {
    case QSsl::TlsV1_3: return "TLS 1.3";
    case QSsl::TlsV1_2: return "TLS 1.2";
    default: return "TLS";
    }
}

} // namespace tolvek
