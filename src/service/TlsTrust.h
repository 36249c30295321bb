#pragma once

#include <QList>
#include <QSslError>
#include <QString>

class QNetworkReply;
class QSslCertificate;

// The deployment's own certificate authority ([tls] ca_file: a test or in-house server) is trusted
// beside the system's authorities, never in place of them. The system's store is left exactly as it is:
// on Windows a configuration that carries its own list of authorities stops Windows from fetching roots
// on demand, and certificates of ordinary public services would then fail at random desks.
//
// Instead, when the system refuses a server's chain for want of a known authority, the chain is checked
// again against the authority file alone (OpenSSL: the whole chain, validity dates, server purpose and
// the host name); only a chain that passes that check is accepted.
namespace TlsTrust {

// Call right after the request is made, before its handshake. The first takes the authority file of
// the deployment settings; the second a file of the caller's (empty: nothing beyond the system's).
void acceptDeploymentAuthority(QNetworkReply *reply);
void acceptAuthorityFile(QNetworkReply *reply, const QString &caFile);

// The check itself: whether `chain` (the server's certificate first) leads to a certificate of `caFile`
// and names `host` (a DNS name or an IP address).
bool verifiedByAuthorityFile(const QList<QSslCertificate> &chain, const QString &host, const QString &caFile);

// Whether the error only says the system does not know the chain's authority, the one kind of refusal
// the authority file may overrule.
bool isUnknownAuthority(QSslError::SslError error);

} // namespace TlsTrust
