/*
 * Builds a two-level certificate chain in memory with OpenSSL, a self-signed P-256 root and a
 * server certificate signed by it, then writes both certificates and the server's key as PEM
 * files. The constructor takes the steps in that order because the server certificate needs the
 * root's name and key, and a failed step leaves m_valid false. The root's private key is not
 * written, so nothing more can be signed with it once the constructor ends.
 */
#include "TestPki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

template <auto Free> struct Deleter
{
    template <typename T> void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // X509_add_ext stores its own copy, so ext is freed here whether or not the call succeeded.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

Cert makeCertificate(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey, long serial)
{
    Cert cert(X509_new());
    // The version field counts from zero: 2 means X.509 v3, the version that allows the extensions
    // added below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName),
                               -1, -1, 0);
    // Without an issuer the certificate names itself, and the caller passes its own key as
    // issuerKey, which makes it self-signed.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509 *issuerCert = issuer ? issuer : cert.get();
    const bool isCa = issuer == nullptr;
    bool ok =
        isCa ? addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE") &&
                   addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign")
             : addExtension(cert.get(), issuerCert, NID_basic_constraints, "CA:FALSE") &&
                   addExtension(cert.get(), issuerCert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
                   addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above.
    ok = ok && X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0;
    return ok ? std::move(cert) : Cert();
}

bool writePem(const QString &path, X509 *cert, EVP_PKEY *key)
{
    BIO *bio = BIO_new_file(path.toLocal8Bit().constData(), "w");
    if (!bio)
        return false;
    const bool ok = cert ? PEM_write_bio_X509(bio, cert) == 1
                         : PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    BIO_free(bio);
    return ok;
}

} // namespace

TestPki::TestPki()
{
    if (!m_dir.isValid())
        return;
    Key caKey(EVP_EC_gen("P-256"));
    Key serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey)
        return;
    Cert ca = makeCertificate(caKey.get(), "desk_agent test authority", nullptr, caKey.get(), 1);
    if (!ca)
        return;
    Cert server = makeCertificate(serverKey.get(), "localhost", ca.get(), caKey.get(), 2);
    if (!server)
        return;
    m_valid = writePem(caFile(), ca.get(), nullptr) && writePem(certFile(), server.get(), nullptr) &&
              writePem(keyFile(), nullptr, serverKey.get());
}
