/*
 * Gives a TLS connection that Qt has refused a second hearing: the peer's chain is rebuilt as
 * OpenSSL objects and verified against the certificates of one PEM file. The sslErrors handler
 * first checks that the reported errors are all of the kind that may be overruled, then runs the
 * verification, and ignores those errors only if it passes. On any other outcome the handler does
 * nothing, so Qt's refusal stands.
 */
#include "TlsTrust.h"

#include "common/DeployConfig.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct X509Free
{
    void operator()(X509 *x) const { X509_free(x); }
};
struct StoreFree
{
    void operator()(X509_STORE *s) const { X509_STORE_free(s); }
};
struct ContextFree
{
    void operator()(X509_STORE_CTX *c) const { X509_STORE_CTX_free(c); }
};
// Frees the certificates in the stack as well as the stack, so a pushed certificate must have no
// other owner.
struct StackFree
{
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

std::unique_ptr<X509, X509Free> toX509(const QSslCertificate &certificate)
{
    // d2i_X509 moves the pointer it is given, hence the separate variable; data it cannot parse
    // gives null, which callers check.
    const QByteArray der = certificate.toDer();
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &bytes, der.size()));
}

// Errors that only say the system does not know the chain's authority; anything else (a wrong host name,
// an expired certificate, a revoked one) is never set aside.
bool onlyUnknownAuthority(const QList<QSslError> &errors)
{
    for (const QSslError &e : errors) {
        if (!TlsTrust::isUnknownAuthority(e.error()))
            return false;
    }
    // One other error, such as self-signed plus a host name mismatch, has already returned false;
    // an empty list holds nothing to overrule.
    return !errors.isEmpty();
}

} // namespace

bool TlsTrust::verifiedByAuthorityFile(const QList<QSslCertificate> &chain, const QString &host,
                                       const QString &caFile)
{
    // The host must not be empty: OpenSSL takes an empty name as a request for no name check.
    if (chain.isEmpty() || caFile.isEmpty() || host.isEmpty())
        return false;
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (authorities.isEmpty())
        return false;

    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    for (const QSslCertificate &authority : authorities) {
        const auto x = toX509(authority);
        // The store takes its own reference, so x may go at the end of each turn.
        if (!x || X509_STORE_add_cert(store.get(), x.get()) != 1)
            return false;
    }
    const auto leaf = toX509(chain.first());
    std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
    if (!leaf || !intermediates)
        return false;
    // Starts at 1 because the leaf is passed separately: a chain of three pushes certificates 1
    // and 2. These only help build the path and are not trusted themselves.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        auto x = toX509(chain.at(i));
        if (!x || !sk_X509_push(intermediates.get(), x.get()))
            return false;
        x.release(); // the stack owns it now
    }

    // Declared last so that it is destroyed first, as it borrows the store, leaf and stack.
    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1)
        return false;
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    const QByteArray name = host.toUtf8();
    // OpenSSL matches IP addresses and DNS names against different certificate entries, so each
    // needs its own setter.
    const bool isAddress = !QHostAddress(host).isNull();
    const int named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, name.constData())
                                : X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size()));
    if (named != 1)
        return false;
    return X509_verify_cert(context.get()) == 1;
}

void TlsTrust::acceptDeploymentAuthority(QNetworkReply *reply)
{
    acceptAuthorityFile(reply, DeployConfig::current().tlsCaFile);
}

void TlsTrust::acceptAuthorityFile(QNetworkReply *reply, const QString &caFile)
{
    if (!reply || caFile.isEmpty())
        return;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [reply, caFile](const QList<QSslError> &errors) {
                         // The cheap test comes first, so the file is read only when its answer
                         // could matter.
                         if (onlyUnknownAuthority(errors) &&
                             verifiedByAuthorityFile(reply->sslConfiguration().peerCertificateChain(),
                                                     reply->url().host(), caFile))
                             reply->ignoreSslErrors(errors);
                     });
}

bool TlsTrust::isUnknownAuthority(QSslError::SslError error)
{
    switch (error) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
        return true;
    default:
        return false;
    }
}
