/*
 * Publishes a program file for download and serves it over HTTP together with a small signed
 * control file that names its version, size and hash. The constructor loads the Ed25519 signing
 * key or creates it on first use. Publishing checks the version, copies and hashes the program
 * into the served folder, and writes the control file last. The server runs on its own thread
 * between listen and stop, and its handlers read the folder at each request, so publishing and
 * serving share only the files on disk.
 */
#include "UpdateSite.h"

#include "RequestDeadline.h"
#include "platform/FileVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace devserver {

namespace {

// Besides naming the file, this text is the first line of the signed message, so changing it also
// changes what every signature covers.
constexpr char kControlName[] = "desk_agent.inf";
const char kKeyFile[] = "update_signing_key.pem";
// A connection that has not sent a whole request by then is closed, so slow senders cannot hold every
// worker of the site.
constexpr std::chrono::milliseconds kRequestDeadline{10'000};
// The desk refuses anything larger; publishing it would only make every check fail.
constexpr qint64 kMaxProgramSize = qint64(512) * 1024 * 1024;

struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};

Pkey generateKey()
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    // Must start as null: EVP_PKEY_keygen then allocates the key, and the returned Pkey takes
    // ownership.
    EVP_PKEY *key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1)
        throw std::runtime_error("cannot generate the update signing key");
    return Pkey(key);
}

// Writes the new private key to a file that only its owner can read, and only when there is none yet,
// so two servers starting on one data folder cannot overwrite each other's key.
bool writeNewKey(const QString &path, EVP_PKEY *key)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot encode the update signing key");
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the test for an existing file and its creation one step. False tells the
    // constructor that another process was first and that its key is to be read instead.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw std::runtime_error("cannot create " + path.toStdString() + ": " + std::strerror(errno));
    }
    // The mode given to open is still cut by the umask; this sets exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0;
    // A write may take only part of the data, so each turn goes on from done. An interrupted call
    // is repeated, and a write of zero bytes counts as a failure instead of looping forever.
    for (long done = 0; ok && done < length;) {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    // fsync stands first in the condition, so it runs even after a failed write; an error that
    // only shows up when the data reaches the disk also counts.
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    // A partial file has to go, because the next start would find it, make no new key and fail to
    // read it.
    if (!ok) {
        ::unlink(native.constData());
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    return true;
}

Pkey readKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    // The BIO reads straight from this array, so it must stay alive until the key is parsed.
    const QByteArray pem = file.readAll();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Other key types are refused here because the rest of the code relies on Ed25519: a 32-byte
    // public key, a 64-byte signature and signing without a separate digest.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw std::runtime_error(path.toStdString() + " holds no Ed25519 private key");
    return key;
}

bool isVersion(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    // The pattern allows up to five digits, so 1.2.3.70000 matches it and is turned down here.
    // Five digits cannot overflow the conversion.
    for (int i = 1; i <= 4; ++i)
        if (match.captured(i).toUInt() > 65535)
            return false;
    return true;
}

// The name a published file gets on the site: the program's name with the version in it, so a desk
// still downloading the previous version keeps reading the file it started on.
QString siteName(const QString &programFile, const QString &version)
{
    const QFileInfo info(programFile);
    QString name = info.completeBaseName() + u'-' + version;
    if (!info.suffix().isEmpty())
        name += u'.' + info.suffix();
    // Keeps to the characters that the file route accepts. The test against 128 is needed because
    // isLetterOrNumber also accepts letters outside ASCII; "é" becomes an underscore.
    for (QChar &c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'-' && c != u'_')
            c = u'_';
    // The file route does not match a name with a leading point, so such a file could not be
    // downloaded.
    if (name.startsWith(u'.'))
        name.prepend(u'_');
    return name;
}

} // namespace

// Holds the private key that the constructor loads. Signing and publicKeyBase64 both use it, so
// the public key handed out belongs to the signatures.
struct UpdateSite::Key
{
    Pkey pkey;
};

UpdateSite::UpdateSite(const QString &dataDir)
    : m_folder(QDir(dataDir).absoluteFilePath(QStringLiteral("update/site"))), m_key(std::make_unique<Key>())
{
    if (!QDir().mkpath(m_folder))
        throw std::runtime_error("cannot make the update folder " + m_folder.toStdString());
    // The key sits beside the served folder, never in it.
    const QString keyPath =
        QDir(dataDir).absoluteFilePath(QStringLiteral("update/") + QLatin1String(kKeyFile));
    // Only a shortcut that avoids making a key for nothing; the exclusive create in writeNewKey
    // decides who wins when two servers start together. The loser drops its fresh key and falls
    // through to reading the stored one.
    if (!QFileInfo::exists(keyPath)) {
        Pkey fresh = generateKey();
        if (writeNewKey(keyPath, fresh.get())) {
            m_key->pkey = std::move(fresh);
            return;
        }
    }
    m_key->pkey = readKey(keyPath);
}

UpdateSite::~UpdateSite()
{
    stop();
}

bool UpdateSite::listen(const std::string &host, int port)
{
    // Ends an earlier run first, so listening again on another host or port is allowed.
    stop();
    auto server = std::make_unique<DeadlineServer<httplib::Server>>(kRequestDeadline);
    // The routes copy the folder and the cut-off value at this point; a later change to either
    // member takes effect only at the next listen.
    registerRoutes(*server);
    m_port = server->bindWideQueue(host, port);
    m_server = std::move(server);
    // A failed bind leaves the object as it is after stop: no server, port 0 and no thread.
    if (m_port <= 0) {
        m_server.reset();
        m_port = 0;
        return false;
    }
    // The thread gets a plain pointer, which stays valid because stop joins the thread before it
    // destroys the server.
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    return true;
}

void UpdateSite::stop()
{
    // Without a server there is nothing to stop, so repeated calls do no harm. Otherwise the wait
    // below takes at most 1000 turns of 5 ms, about 5 seconds.
    if (!m_server)
        return;
    // stop() only reaches a server that has entered its loop.
    for (int i = 0; i < 1000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    // Only after the join, since the thread runs inside this object until then.
    m_server.reset();
    m_port = 0;
}

// Takes its own options out of arguments, so a parser that runs afterwards does not meet them.
// Both "--name value" and "--name=value" are accepted, and the last one wins when an option is
// repeated. On an error, options taken earlier are already gone from the list.
bool UpdateSite::takePublishOptions(QStringList &arguments, PublishRequest *request, QString *error)
{
    QString cutAfter;
    const struct
    {
        QString name;
        QString *value;
    } options[] = {{QStringLiteral("--publish"), &request->file},
                   {QStringLiteral("--publish-version"), &request->version},
                   {QStringLiteral("--publish-cut-after"), &cutAfter}};
    // Starts at 1 because the first entry is the program's name. The index moves on only if
    // nothing was taken: removing an option shifts the next argument into the same place.
    for (qsizetype i = 1; i < arguments.size();) {
        bool taken = false;
        for (const auto &option : options) {
            // Compares the whole argument, and the other form needs the equals sign right after
            // the name, so "--publish" does not swallow "--publish-version".
            if (arguments[i] == option.name) {
                if (i + 1 >= arguments.size()) {
                    *error = option.name + QStringLiteral(" needs a value");
                    return false;
                }
                *option.value = arguments[i + 1];
                arguments.remove(i, 2);
                taken = true;
            } else if (arguments[i].startsWith(option.name + u'=')) {
                *option.value = arguments[i].mid(option.name.size() + 1);
                arguments.remove(i);
                taken = true;
            }
            if (taken)
                break;
        }
        if (!taken)
            ++i;
    }
    // Both empty is fine and means that nothing is to be published. An empty value, as in
    // "--publish=", counts as not given.
    if (request->file.isEmpty() != request->version.isEmpty()) {
        *error = QStringLiteral("--publish and --publish-version go together");
        return false;
    }
    if (!cutAfter.isEmpty()) {
        bool ok = false;
        // Without the option the request keeps the value it came with. Zero is allowed and cuts
        // the download before its first byte.
        request->cutAfter = cutAfter.toLongLong(&ok);
        if (!ok || request->cutAfter < 0) {
            *error = QStringLiteral("--publish-cut-after must be a number of bytes: ") + cutAfter;
            return false;
        }
    }
    return true;
}

QString UpdateSite::controlFile() const
{
    return QDir(m_folder).filePath(QLatin1String(kControlName));
}

QString UpdateSite::publicKeyBase64() const
{
    unsigned char raw[32];
    size_t length = sizeof raw;
    // The raw key is 32 bytes, which gives 44 Base64 characters. A failure gives an empty string
    // instead of an exception.
    if (EVP_PKEY_get_raw_public_key(m_key->pkey.get(), raw, &length) != 1 || length != sizeof raw)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), sizeof raw).toBase64());
}

QByteArray UpdateSite::signedControlFile(const QString &version, const QString &file, const QString &size,
                                         const QString &sha256) const
{
    // The signature covers these five values, each ended by a single line feed, not the text of
    // the control file with its keys and CRLF line ends. Whoever verifies it must rebuild exactly
    // these bytes, including the last line feed.
    const QByteArray message = QByteArray(kControlName) + '\n' + version.toUtf8() + '\n' + file.toUtf8() +
                               '\n' + size.toUtf8() + '\n' + sha256.toUtf8() + '\n';
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    unsigned char signature[64];
    size_t length = sizeof signature;
    // Ed25519 hashes internally, so the digest argument is null and the whole message is signed in
    // a single call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key->pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length,
                       reinterpret_cast<const unsigned char *>(message.constData()),
                       static_cast<size_t>(message.size())) != 1)
        throw std::runtime_error("cannot sign the control file");
    const QByteArray encoded =
        QByteArray(reinterpret_cast<const char *>(signature), qsizetype(length)).toBase64();
    return "[update]\r\nversion=" + version.toUtf8() + "\r\nfile=" + file.toUtf8() +
           "\r\nsize=" + size.toUtf8() + "\r\nsha256=" + sha256.toUtf8() + "\r\nsignature=" + encoded +
           "\r\n";
}

// Checks everything that can be checked before it writes anything. Most failures come back as
// false with a reason in error; a failure to sign is thrown by signedControlFile.
bool UpdateSite::publish(const QString &programFile, const QString &version, QString *error)
{
    // The caller may pass null for error when it does not need the reason.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!isVersion(version))
        return fail(QStringLiteral("the version must be four numbers joined by points, each at most 65535"));
    QFile source(programFile);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(programFile, source.errorString()));
    if (source.size() <= 0 || source.size() > kMaxProgramSize)
        return fail(QStringLiteral("%1 is empty or larger than 512 MiB").arg(programFile));
    // The desk installs only a file whose own version is the one it was offered; a mismatch published
    // would fail on every desk at every start.
    const auto carried = readFileVersion(QFile::encodeName(programFile).toStdString());
    if (!carried)
        return fail(QStringLiteral("%1 carries no version block").arg(programFile));
    const QStringList parts = version.split(u'.');
    bool same = true;
    for (int i = 0; i < 4; ++i)
        same = same && parts[i].toUInt() == (*carried)[size_t(i)];
    if (!same)
        return fail(QStringLiteral("%1 carries version %2.%3.%4.%5, not %6")
                        .arg(programFile)
                        .arg((*carried)[0])
                        .arg((*carried)[1])
                        .arg((*carried)[2])
                        .arg((*carried)[3])
                        .arg(version));

    const QString name = siteName(programFile, version);
    // Until commit the data goes to a temporary file, so each early return below drops the copy
    // and leaves an already published file as it was.
    QSaveFile copy(QDir(m_folder).filePath(name));
    if (!copy.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(copy.fileName(), copy.errorString()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> sha(EVP_MD_CTX_new());
    if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1)
        return fail(QStringLiteral("cannot hash %1").arg(programFile));
    qint64 size = 0;
    // The hash and the size are taken from the very chunks that are written, 1 MiB at a time, so
    // they describe the copy even if the source changes meanwhile and large programs are not held
    // in memory.
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            return fail(QStringLiteral("cannot read %1: %2").arg(programFile, source.errorString()));
        if (copy.write(chunk) != chunk.size() ||
            EVP_DigestUpdate(sha.get(), chunk.constData(), static_cast<size_t>(chunk.size())) != 1)
            return fail(QStringLiteral("cannot write %1: %2").arg(copy.fileName(), copy.errorString()));
        size += chunk.size();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(sha.get(), digest, &digestLength) != 1)
        return fail(QStringLiteral("cannot hash %1").arg(programFile));
    // The file is in place before the control file names it. QSaveFile's commit does not notice a
    // write that the disk cut short; the explicit flush does.
    if (!copy.flush() || !copy.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(copy.fileName(), copy.errorString()));

    const QString hex = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), qsizetype(digestLength)).toHex());
    const QByteArray control = signedControlFile(version, name, QString::number(size), hex);
    // Replaced in one step as well: a desk reads either the previous control file or the new one.
    // If this fails, the new copy stays in the folder but the previous control file remains in
    // force.
    QSaveFile controlOut(controlFile());
    if (!controlOut.open(QIODevice::WriteOnly) || controlOut.write(control) != control.size() ||
        !controlOut.flush() || !controlOut.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(controlFile(), controlOut.errorString()));
    return true;
}

void UpdateSite::registerRoutes(httplib::Server &server) const
{
    const std::string folder = QFile::encodeName(m_folder).toStdString();
    // Registered before the file route, which would otherwise take the name too.
    server.Get(controlPath().toStdString(), [folder](const httplib::Request &, httplib::Response &res) {
        // Opened anew for each request, so a newly published version is offered without restarting
        // the server.
        std::ifstream in(folder + '/' + kControlName, std::ios::binary);
        if (!in) {
            res.status = 404;
            res.set_content("nothing is published\n", "text/plain");
            return;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Makes caches ask again before they reuse a stored copy, so a new version is noticed.
        res.set_header("Cache-Control", "no-cache");
        res.set_content(text, "text/plain");
    });
    // Names never start with a point and hold no slash, so nothing outside the served folder can be
    // asked for.
    server.Get(R"(/tesmora/([A-Za-z0-9_][A-Za-z0-9_.-]*))",
               [folder, cutAfter = m_cutAfter](const httplib::Request &req, httplib::Response &res) {
                   const std::string name = req.matches[1];
                   std::error_code ec;
                   const std::string path = folder + '/' + name;
                   // With the error code argument a failing lookup gives false instead of throwing
                   // inside the handler. Folders are answered with 404 too.
                   if (!std::filesystem::is_regular_file(path, ec)) {
                       res.status = 404;
                       res.set_content("no such file\n", "text/plain");
                       return;
                   }
                   // Shared because the content provider runs after this handler has returned and
                   // must keep the file open until the transfer ends.
                   auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
                   const auto size = std::filesystem::file_size(path, ec);
                   if (!*in || ec) {
                       res.status = 404;
                       return;
                   }
                   res.set_content_provider(
                       static_cast<size_t>(size), "application/octet-stream",
                       [in, cutAfter](size_t offset, size_t length, httplib::DataSink &sink) {
                           // Each call sends at most 64 KiB; the server calls again with a higher
                           // offset until the announced size is reached.
                           char buffer[64 * 1024];
                           // Returning false ends the connection with the announced length unsent.
                           if (cutAfter >= 0) {
                               // With a cut after 100000 bytes and a larger file, the first call
                               // sends 65536 bytes, the second is limited to 34464, and the third
                               // starts at offset 100000 and ends the connection.
                               if (offset >= static_cast<size_t>(cutAfter))
                                   return false;
                               length = std::min(length, static_cast<size_t>(cutAfter) - offset);
                           }
                           // Positions the file on each call, because a range request can begin in
                           // the middle of it.
                           in->seekg(static_cast<std::streamoff>(offset));
                           in->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
                           const auto got = in->gcount();
                           // The file ended before its announced size, so the transfer is broken
                           // off rather than asked for again without end.
                           if (got <= 0)
                               return false;
                           return sink.write(buffer, static_cast<size_t>(got));
                       });
               });
}

} // namespace devserver
