#pragma once
// Certificates made for a test: two CAs and server certificates signed by them, written
// as PEM files into a folder, so TLS runs against keys no other test or system trusts.
#include <QSslConfiguration>
#include <QString>

namespace tolvek::test {

class TestTls {
public:
    // Makes, in `dir`: caA.pem, caB.pem (CAs "Test CA A/B"); localhost.pem/.key (localhost
    // and 127.0.0.1, signed by A); other.pem/.key (other.example, signed by A). False with
    // `error` set when libcrypto refuses.
    static bool make(const QString &dir, QString *error = nullptr);

    static QString caA(const QString &dir) { return dir + QStringLiteral("/caA.pem"); }
    static QString caB(const QString &dir) { return dir + QStringLiteral("/caB.pem"); }
    static QString localCert(const QString &dir) { return dir + QStringLiteral("/localhost.pem"); }
    static QString localKey(const QString &dir) { return dir + QStringLiteral("/localhost.key"); }
    static QString otherCert(const QString &dir) { return dir + QStringLiteral("/other.pem"); }
    static QString otherKey(const QString &dir) { return dir + QStringLiteral("/other.key"); }

    // A server configuration with that certificate and key.
    static QSslConfiguration serverConfig(const QString &certFile, const QString &keyFile);
};

} // namespace tolvek::test
