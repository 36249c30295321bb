/*
 * Keeps a private key, a server certificate and the certificate of its issuing authority as PEM
 * files in one folder. Each call of ensure first tests the stored set as a whole and, if any part
 * no longer fits, replaces all three files. Certificates are built in a fixed order: fields,
 * issuer name, extensions, and the signature last, because it covers everything before it. OpenSSL
 * objects are held in owning pointers, so a failure that throws halfway releases them.
 */
#include "TlsFiles.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QHostAddress>
#include <QSaveFile>

#include <functional>
#include <memory>
#include <stdexcept>

namespace devserver {

namespace {

// Makes an OpenSSL free function part of the deleter's type, so the pointer carries no extra
// state. The function must return void, which BIO_free_all does and BIO_free does not.
template <typename T, void (*Free)(T *)> struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

[[noreturn]] void fail(const char *what)
{
    throw std::runtime_error(std::string("TLS setup: ") + what);
}

// The issued certificate must live well beyond a working day; a new one is made a week before the end.
constexpr int kCaDays = 3650;
constexpr int kServerDays = 825;
// Only tested when ensure runs: a certificate issued for 825 days is replaced at the first start
// from day 818 on, while a server that keeps running keeps its certificate.
constexpr int kRenewDays = 7;

KeyPtr newKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        fail("cannot make a key");
    return key;
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    // The context tells OpenSSL which certificates to take values from: "hash" is computed from
    // the key of cert, and "keyid" is copied from the issuer's subject key identifier. Both must
    // therefore be set before the extension that needs them.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        fail("cannot make a certificate extension");
    // The certificate stores its own copy, so ext is still ours to free. Position -1 appends.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate without an issuer name; issue adds that, the extensions and the
// signature.
CertPtr newCertificate(EVP_PKEY *key, const char *commonName, int days)
{
    CertPtr cert(X509_new());
    // Versions count from zero, so 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        fail("no random serial number");
    serial[0] &= 0x7f; // a positive serial
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starts an hour in the past, so a client whose clock runs a little behind does not reject a
    // fresh certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // Counted from now, not from notBefore. The longest span, 3650 days, is 315,360,000 seconds
    // and fits a 32-bit long.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(days) * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>("desk devserver"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName),
                               -1, -1, 0);
    return cert;
}

QByteArray pem(const std::function<int(BIO *)> &write)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (write(bio.get()) != 1)
        fail("cannot write PEM");
    char *data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied before the BIO is freed
    // on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

void save(const QString &path, const QByteArray &data, bool secret)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a failure leaves the
    // previous file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail("cannot write the certificate files");
    // Narrowed before the write, so the key bytes go into a file that is already limited to its
    // owner.
    if (secret)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(data);
    if (!file.commit())
        fail("cannot write the certificate files");
}

// The names the certificate is for: always localhost and the loopback addresses, and the listening
// host when it is another address or name.
QString subjectAltNames(const QString &host)
{
    QString names = QStringLiteral("DNS:localhost,IP:127.0.0.1,IP:::1");
    const QHostAddress address(host);
    // The wildcard addresses only say where to listen; no client connects to them by that name, so
    // they add no entry.
    if (host.isEmpty() || host == u"localhost" || address.isLoopback() || host == u"0.0.0.0" || host == u"::")
        return names;
    // A host that does not parse as an address is taken as a DNS name: "devbox" adds
    // ",DNS:devbox".
    if (address.isNull())
        return names + QStringLiteral(",DNS:") + host;
    return names + QStringLiteral(",IP:") + address.toString();
}

void issue(const QString &dir, const QString &host)
{
    const KeyPtr caKey = newKey();
    const CertPtr ca = newCertificate(caKey.get(), "desk devserver test CA", kCaDays);
    // The authority is its own issuer. The path length of 0 below lets it sign server certificates
    // but no further authorities.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // X509_sign returns the signature's size, so zero is the failure value.
    if (X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0)
        fail("cannot sign the authority certificate");

    const KeyPtr serverKey = newKey();
    const CertPtr server = newCertificate(serverKey.get(), "localhost", kServerDays);
    // Has to equal the authority's subject, or a client cannot link the two certificates into a
    // chain.
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    // Fails if the authority has no subject key identifier, so that one must be added to it first.
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    addExtension(server.get(), ca.get(), NID_subject_alt_name, subjectAltNames(host).toUtf8().constData());
    if (X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0)
        fail("cannot sign the server certificate");

    // The authority's key is not kept: nothing else is ever issued from it, and a new pair is made
    // when this certificate no longer serves.
    save(dir + QStringLiteral("/server-key.pem"), pem([&](BIO *b) {
             return PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
         }),
         true);
    // The files are replaced one after another. A stop in between leaves a mixed set, which
    // stillServes turns down at the next start because the key or the signature no longer matches.
    save(dir + QStringLiteral("/server-cert.pem"),
         pem([&](BIO *b) { return PEM_write_bio_X509(b, server.get()); }), false);
    save(dir + QStringLiteral("/ca.pem"), pem([&](BIO *b) { return PEM_write_bio_X509(b, ca.get()); }),
         false);
}

// Gives null for a file that is missing as well as for one that holds no readable certificate.
CertPtr readCertificate(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // The BIO reads from this array without copying it, so the array must outlive the BIO.
    const QByteArray data = file.readAll();
    BioPtr bio(BIO_new_mem_buf(data.constData(), int(data.size())));
    return CertPtr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// Whether the files of an earlier start still serve: all present, the key matches, the server
// certificate was issued by the authority, covers the host and does not end within a week.
bool stillServes(const QString &dir, const QString &host)
{
    const CertPtr ca = readCertificate(dir + QStringLiteral("/ca.pem"));
    const CertPtr server = readCertificate(dir + QStringLiteral("/server-cert.pem"));
    if (!ca || !server)
        return false;
    QFile keyFile(dir + QStringLiteral("/server-key.pem"));
    if (!keyFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray keyData = keyFile.readAll();
    BioPtr bio(BIO_new_mem_buf(keyData.constData(), int(keyData.size())));
    const KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || X509_check_private_key(server.get(), key.get()) != 1)
        return false;

    std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>> caPublic(X509_get_pubkey(ca.get()));
    if (!caPublic || X509_verify(server.get(), caPublic.get()) != 1)
        return false;
    time_t soon = time(nullptr) + time_t(kRenewDays) * 24 * 3600;
    // X509_cmp_time returns 0 for a date it cannot read, so such a certificate is replaced as
    // well.
    if (X509_cmp_time(X509_get0_notAfter(server.get()), &soon) <= 0)
        return false;

    const QByteArray h = host.toUtf8();
    if (host.isEmpty() || host == u"0.0.0.0" || host == u"::")
        return true;
    // An address is compared with the IP entries and a name with the DNS entries, the same split
    // that subjectAltNames makes when it writes them.
    if (!QHostAddress(host).isNull())
        return X509_check_ip_asc(server.get(), h.constData(), 0) == 1;
    return X509_check_host(server.get(), h.constData(), size_t(h.size()), 0, nullptr) == 1;
}

} // namespace

TlsFiles TlsFiles::ensure(const QString &dataDir, const QString &host)
{
    const QString dir = QDir(dataDir).absoluteFilePath(QStringLiteral("tls"));
    if (!QDir().mkpath(dir))
        fail("cannot make the tls folder");
    // A new set also has a new authority, so clients that loaded the previous ca.pem must load the
    // new one.
    if (!stillServes(dir, host))
        issue(dir, host);
    return {dir + QStringLiteral("/server-cert.pem"), dir + QStringLiteral("/server-key.pem"),
            dir + QStringLiteral("/ca.pem")};
}

} // namespace devserver
