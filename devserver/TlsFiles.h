#pragma once

#include <QString>

namespace devserver {

// The certificate the HTTPS service presents. Without one given on the command line the server makes
// its own small test authority in the data folder at first start and issues a certificate for
// localhost from it; the desk and the tests trust that authority's certificate file only.
struct TlsFiles
{
    QString certFile;
    QString keyFile;
    QString caFile; // empty when the certificate came from the command line

    // Reuses the files in <dataDir>/tls while they still fit the host; otherwise makes new ones.
    // Throws std::runtime_error when the files cannot be made or written.
    static TlsFiles ensure(const QString &dataDir, const QString &host);
};

} // namespace devserver
