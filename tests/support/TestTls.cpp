/*
 * Builds a throwaway certificate authority setup with OpenSSL for TLS tests. make generates four
 * P-256 keys, two self-signed CA certificates, and two server certificates signed by CA A, then
 * writes each as PEM through a memory BIO. Key and Cert hold OpenSSL objects in unique_ptr with
 * their free functions, so every early return releases what was already made. serverConfig loads a
 * written certificate and EC key into a Qt configuration whose server does not ask the client for
 * a certificate.
 */
#include "TestTls.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tolvek::test {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509 *x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// EVP_EC_gen returns null on failure, and make checks all four keys before using them.
Key newKey() { return Key(EVP_EC_gen("P-256")); }

bool addExt(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context needs both certificates: "hash" takes the subject key id from cert, and
    // "keyid:always" takes the authority key id from issuer.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // X509_add_ext keeps its own copy, so the extension is freed here whether or not it was added.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` named `cn`, signed by `issuerKey` (itself when no issuer is given).
Cert newCert(EVP_PKEY *key, const char *cn, long serial, X509 *issuer, EVP_PKEY *issuerKey, const char *altNames)
{
    Cert x(X509_new());
    // The version is zero-based, so 2 means an X.509 v3 certificate, which is the version that
    // carries extensions.
    X509_set_version(x.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial);
    // Valid from one hour back to 30 days ahead, so a peer whose clock is slightly behind still
    // accepts it.
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 30L * 24 * 3600);
    X509_set_pubkey(x.get(), key);
    X509_NAME *name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    X509 *signer = issuer ? issuer : x.get();
    X509_set_issuer_name(x.get(), X509_get_subject_name(signer));
    bool ok = addExt(x.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer)
        ok = ok && addExt(x.get(), signer, NID_authority_key_identifier, "keyid:always");
    // altNames selects the kind of certificate. Null makes a CA that may sign certificates and
    // CRLs. A value makes a non-CA server certificate for serverAuth carrying those subject
    // alternative names.
    if (!altNames) {
        ok = ok && addExt(x.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && addExt(x.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExt(x.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && addExt(x.get(), signer, NID_key_usage, "critical,digitalSignature");
        ok = ok && addExt(x.get(), signer, NID_ext_key_usage, "serverAuth");
        ok = ok && addExt(x.get(), signer, NID_subject_alt_name, altNames);
    }
    // Any failed extension or failed signature returns null, and make reports it as a failed
    // certificate.
    if (!ok || X509_sign(x.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return nullptr;
    return x;
}

// Writes to `path` what `pem` puts into a memory BIO.
template <class Pem>
bool writePem(const QString &path, Pem pem)
{
    BIO *bio = BIO_new(BIO_s_mem());
    pem(bio);
    char *data = nullptr;
    // data points into the BIO's own buffer, so it is written out before BIO_free releases that
    // buffer.
    const long n = BIO_get_mem_data(bio, &data);
    QFile f(path);
    // Truncate replaces files left from an earlier make into the same folder.
    const bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data, n) == n;
    BIO_free(bio);
    return ok;
}

bool writeCert(const QString &path, X509 *x)
{
    return writePem(path, [x](BIO *bio) { PEM_write_bio_X509(bio, x); });
}

bool writeKey(const QString &path, EVP_PKEY *key)
{
    return writePem(path,
                    [key](BIO *bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

} // namespace

bool TestTls::make(const QString &dir, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    Key keyA = newKey(), keyB = newKey(), keyLocal = newKey(), keyOther = newKey();
    if (!keyA || !keyB || !keyLocal || !keyOther)
        return fail(QStringLiteral("EC key generation failed"));
    Cert certA = newCert(keyA.get(), "Test CA A", 1, nullptr, nullptr, nullptr);
    Cert certB = newCert(keyB.get(), "Test CA B", 2, nullptr, nullptr, nullptr);
    if (!certA || !certB)
        return fail(QStringLiteral("CA certificate failed"));
    // Both server certificates are signed by CA A. Their serials 3 and 4 stay distinct from the
    // CAs' 1 and 2.
    Cert local = newCert(keyLocal.get(), "localhost", 3, certA.get(), keyA.get(), "DNS:localhost,IP:127.0.0.1");
    Cert other = newCert(keyOther.get(), "other.example", 4, certA.get(), keyA.get(), "DNS:other.example");
    if (!local || !other)
        return fail(QStringLiteral("server certificate failed"));
    // The && chain stops at the first failed write, so later files are not attempted.
    const bool written = writeCert(caA(dir), certA.get()) && writeCert(caB(dir), certB.get())
            && writeCert(localCert(dir), local.get()) && writeKey(localKey(dir), keyLocal.get())
            && writeCert(otherCert(dir), other.get()) && writeKey(otherKey(dir), keyOther.get());
    // Returns true when all writes succeeded; otherwise fail sets the message and returns false.
    return written || fail(QStringLiteral("cannot write into ") + dir);
}

QSslConfiguration TestTls::serverConfig(const QString &certFile, const QString &keyFile)
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificateChain(QSslCertificate::fromPath(certFile, QSsl::Pem));
    QFile f(keyFile);
    // If the key file cannot be opened, the configuration has no private key. QSsl::Ec matches the
    // P-256 keys that make writes.
    if (f.open(QIODevice::ReadOnly))
        conf.setPrivateKey(QSslKey(f.readAll(), QSsl::Ec));
    // VerifyNone means this server does not request or check a client certificate.
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    return conf;
}

} // namespace tolvek::test
