#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace devserver {

// The update site of the desk: the signed control file "desk_agent.inf" and the program files it
// names, under "/tesmora/", served from <data>/update/site. It keeps an Ed25519 key pair in
// <data>/update (made at first start, the private key readable by its owner only) and signs every control
// file it writes with it; the desk verifies with the public key from its deployment settings.
//
// Control file: an INI text with [update] version=a.b.c.d, file=<name relative to the control file>,
// size=<bytes>, sha256=<lower-case hex>, signature=<Base64 of the Ed25519 signature over
// "desk_agent.inf\n" + version + "\n" + file + "\n" + size + "\n" + sha256 + "\n">.
class UpdateSite
{
public:
    // Throws std::runtime_error when the folder or the key cannot be set up.
    explicit UpdateSite(const QString &dataDir);
    ~UpdateSite();
    UpdateSite(const UpdateSite &) = delete;
    UpdateSite &operator=(const UpdateSite &) = delete;

    static QString controlPath() { return QStringLiteral("/tesmora/desk_agent.inf"); }

    // Base64 of the raw 32-byte public key, for the desk's deployment settings.
    QString publicKeyBase64() const;

    // GET /tesmora/desk_agent.inf (404 while nothing is published) and GET /tesmora/<file>.
    void registerRoutes(httplib::Server &server) const;

    // Serves the routes on a plain-HTTP port of their own (0 picks a free one) from a thread of their
    // own, until stop() or the end of the site. False when the port cannot be had.
    bool listen(const std::string &host, int port = 0);
    int port() const { return m_port; }
    void stop();

    // The options "--publish FILE" and "--publish-version a.b.c.d" (or "--name=value"), and the fault
    // "--publish-cut-after BYTES", taken out of a command line so that the rest can be read by the
    // server's own options. False with a reason when one comes without the other or without its value,
    // or the byte count is not a whole number.
    struct PublishRequest
    {
        QString file;
        QString version;
        qint64 cutAfter = -1;
    };
    static bool takePublishOptions(QStringList &arguments, PublishRequest *request, QString *error);

    // Copies the program file into the site as the given version (a.b.c.d, each part at most 65535)
    // and replaces the control file with one that offers it. False with a reason on failure, and then
    // what was published before stays published.
    bool publish(const QString &programFile, const QString &version, QString *error = nullptr);

    // A fault for the desk's checks: every program file is sent with its whole length announced but
    // broken off after this many bytes, as a connection that drops mid-transfer. Negative: whole files.
    // Takes effect for the routes registered after it.
    void setCutAfter(qint64 bytes) { m_cutAfter = bytes; }

    // A control file signed with this site's key for the given texts, exactly as publish writes one.
    QByteArray signedControlFile(const QString &version, const QString &file, const QString &size,
                                 const QString &sha256) const;

    // Where the control file and the published files live, for a starter that wants to look.
    QString folder() const { return m_folder; }
    QString controlFile() const;

private:
    struct Key;
    QString m_folder;
    std::unique_ptr<Key> m_key;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    qint64 m_cutAfter = -1;
};

} // namespace devserver
