/*
 * Runs desk_devserver as a child process and sends it requests over HTTP or HTTPS. start launches
 * it and reads name=value lines from its standard output until the line "ready", then keeps the
 * announced ports and CA file. deployConfig hands these on as a configuration, while post and
 * command use them to send forms directly and parse the JSON answer into a Reply, so all three
 * need a successful start first. The request key addend found in the constructor's arguments goes
 * into both deployConfig and requestKey, which keeps the two in step.
 */
#include "DevServer.h"

#include <httplib.h>
#include <rapidjson/document.h>

#include <QElapsedTimer>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

bool isEditCommand(const std::string &name)
{
    return name == "ordermasteradd" || name == "ordermasteredit" || name == "ordermastercancel";
}

// Fills the reply from its JSON body and sets wellFormed only after the last row has passed. Every
// failure returns early, so a reply that is not well formed may still hold some texts and the rows
// before the bad one. Values must be JSON strings: a row {"n": "3"} passes, {"n": 3} does not.
void readReply(DevServer::Reply &reply)
{
    rapidjson::Document doc;
    doc.Parse(reply.body.data(), reply.body.size());
    if (doc.HasParseError() || !doc.IsObject())
        return;
    const auto text = [&doc](const char *name, std::string &out) {
        const auto it = doc.FindMember(name);
        if (it == doc.MemberEnd() || !it->value.IsString())
            return false;
        out.assign(it->value.GetString(), it->value.GetStringLength());
        return true;
    };
    if (!text("results", reply.results) || !text("records", reply.records) ||
        !text("returnmsg", reply.returnmsg))
        return;
    const auto rows = doc.FindMember("rows");
    if (rows == doc.MemberEnd() || !rows->value.IsArray())
        return;
    for (const auto &row : rows->value.GetArray()) {
        if (!row.IsObject())
            return;
        std::map<std::string, std::string> members;
        for (const auto &m : row.GetObject()) {
            if (!m.value.IsString())
                return;
            // emplace keeps the first value when a row repeats a member name.
            members.emplace(std::string(m.name.GetString(), m.name.GetStringLength()),
                            std::string(m.value.GetString(), m.value.GetStringLength()));
        }
        reply.rows.push_back(std::move(members));
    }
    reply.wellFormed = true;
}

} // namespace

DevServer::DevServer(QStringList extraArguments, QString dataDir) : m_arguments(std::move(extraArguments))
{
    // Without a given directory the data lives in a temporary one that is removed along with this
    // object; a given directory is left in place.
    if (dataDir.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>();
        m_dataDir = m_tempDir->path() + QStringLiteral("/data");
    } else {
        m_dataDir = dataDir;
    }
    // The option and its number must be two separate arguments. The number is only read here; the
    // option itself still reaches the server through m_arguments.
    const qsizetype at = m_arguments.indexOf(QStringLiteral("--request-key-addend"));
    if (at >= 0 && at + 1 < m_arguments.size())
        m_addend = m_arguments.at(at + 1).toLongLong();
}

DevServer::~DevServer()
{
    // The process has to end before the members are destroyed, because the temporary data
    // directory goes with them.
    stop();
}

bool DevServer::start(int timeoutMs)
{
    // A second start ends the earlier process first and reuses the same data directory, but drops
    // the earlier announcements, since the ports may differ.
    stop();
    m_announced.clear();
    m_error.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(QStringLiteral(DESK_DEVSERVER_PATH));
    m_process->setArguments(QStringList{QStringLiteral("--data"), m_dataDir} + m_arguments);
    m_process->setProcessEnvironment(m_environment);
    // The server's own diagnostics (and any sanitizer report) go straight into the test's output.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    // The server ends with the test program however the program ends, a crash included: an orphan would
    // keep the test's output open, and ctest would wait out the whole time-out for it. The kernel sends
    // the signal when the thread that started the server ends, so only the main thread may start one.
    if (::gettid() != ::getpid()) {
        m_error = QStringLiteral("desk_devserver must be started from the test's main thread");
        return false;
    }
    // The modifier runs in the child between fork and exec, so the parent's id is captured
    // beforehand for comparison.
    m_process->setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test program ended before the signal was asked for.
        if (::getppid() != parent)
            ::_exit(1);
    });
#endif
    m_process->start();
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("desk_devserver did not start: ") + m_process->errorString();
        return false;
    }

    QElapsedTimer clock;
    clock.start();
    QByteArray pending;
    // Each pass reads output before it looks at the process state, so lines written just before an
    // exit are still seen. A read may stop in the middle of a line; the rest stays in pending
    // until its newline arrives.
    for (;;) {
        pending += m_process->readAllStandardOutput();
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(newline)).trimmed();
            pending.remove(0, newline + 1);
            if (line == u"ready") {
                m_httpPort = m_announced[QStringLiteral("http_port")].toInt();
                m_httpsPort = m_announced[QStringLiteral("https_port")].toInt();
                m_managerPort = m_announced[QStringLiteral("manager_port")].toInt();
                m_caFile = m_announced[QStringLiteral("ca_file")];
                return true;
            }
            // Only the first '=' splits the line, so "a=b=c" stores "b=c" under "a". Lines with no
            // '=' or nothing before it are ignored.
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0)
                m_announced[line.left(eq)] = line.mid(eq + 1);
        }
        if (m_process->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("desk_devserver ended before it was ready, exit code %1")
                          .arg(m_process->exitCode());
            return false;
        }
        // The clock began after waitForStarted, which has the full time-out to itself, so a
        // failing start can take nearly twice timeoutMs.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            m_error = QStringLiteral("desk_devserver was not ready within %1 ms").arg(timeoutMs);
            kill();
            return false;
        }
        m_process->waitForReadyRead(int(std::min<qint64>(left, 1000)));
    }
}

bool DevServer::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

// True only if the process ended normally with exit code 0, whether now or before the call. It is
// false when nothing was ever started, after a crash, and when terminate did not work in time and
// kill had to follow.
bool DevServer::stop(int timeoutMs)
{
    if (!m_process)
        return false;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(timeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(timeoutMs);
            return false;
        }
    }
    return m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
}

void DevServer::kill()
{
    if (isRunning()) {
        m_process->kill();
        m_process->waitForFinished(15000);
    }
}

DeployConfig DevServer::deployConfig() const
{
    DeployConfig config;
    config.orderServer = host();
    config.orderPort = httpPort();
    config.orderTlsPort = httpsPort();
    config.requestKeyAddend = requestKeyAddend();
    config.tlsCaFile = caFile();
    config.jusoServer = host() + u':' + QString::number(httpPort());
    config.jusoApiKey = QString::fromLatin1(kJusoKey);
    config.geocodeServer = host() + u':' + QString::number(httpsPort());
    config.daumMapKey = QString::fromLatin1(kGeocodeKey);
    // The update entries are optional: if the server did not announce them, the configuration
    // keeps its defaults.
    if (const auto url = m_announced.find(QStringLiteral("update_url")); url != m_announced.end())
        config.updateControlUrl = url->second;
    if (const auto key = m_announced.find(QStringLiteral("update_public_key")); key != m_announced.end())
        config.updatePublicKey = key->second;
    return config;
}

std::string DevServer::requestKey(const QDate &day) const
{
    // Packs the day into one decimal number and adds the addend arithmetically, not as calendar
    // days: 31 January 2000 gives 20000131, and with an addend of 2 the key is 20000133.
    const qint64 date = qint64(day.year()) * 10000 + day.month() * 100 + day.day();
    return std::to_string(date + m_addend);
}

std::string DevServer::encodeForm(const Form &form)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string body;
    for (const auto &[name, value] : form) {
        if (!body.empty())
            body += '&';
        body += name;
        body += '=';
        // Works byte by byte, so a UTF-8 character of three bytes becomes three escapes; '&'
        // (0x26) becomes %26 and cannot be taken for a separator. Names are written as they are
        // and must need no escaping.
        for (char ch : value) {
            const auto c = static_cast<unsigned char>(ch == ' ' ? '+' : ch);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_') {
                body += static_cast<char>(c);
            } else {
                body += '%';
                // c is unsigned, so both indexes stay within 0 to 15 for bytes above 127 too.
                body += hex[c >> 4];
                body += hex[c & 15];
            }
        }
    }
    return body;
}

DevServer::Reply DevServer::post(const char *path, const std::string &body, Transport transport,
                                 const std::string &contentType, const std::string &hostName,
                                 const QString &caFile) const
{
    const bool tls = transport != Transport::Http;
    const int port = tls ? m_httpsPort : m_httpPort;
    httplib::Client client((tls ? "https://" : "http://") + hostName + ":" + std::to_string(port));
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(30, 0);
    client.set_write_timeout(30, 0);
    if (tls) {
        // The certificate is checked for every TLS transport, but only Transport::Https is given a
        // CA file: the caller's if there is one, otherwise the one the server announced.
        client.enable_server_certificate_verification(true);
        if (transport == Transport::Https)
            client.set_ca_cert_path((caFile.isEmpty() ? m_caFile : caFile).toStdString().c_str());
    }
    Reply reply;
    const httplib::Result result = client.Post(path, body, contentType.c_str());
    // Only a failed exchange ends here, with error set and no body parsed. An HTTP error status
    // still counts as a result and is passed on in status.
    if (!result) {
        reply.error = httplib::to_string(result.error());
        return reply;
    }
    reply.status = result->status;
    reply.body = result->body;
    reply.contentType = result->get_header_value("Content-Type");
    readReply(reply);
    return reply;
}

DevServer::Reply DevServer::command(const std::string &name, const Form &params, Transport transport) const
{
    // The command name and key go first and the caller's fields follow in their order. Nothing is
    // replaced, so a caller's own "key2" would be sent as a second field of that name.
    Form form{{"key1", name}, {"key2", requestKey()}};
    form.insert(form.end(), params.begin(), params.end());
    // The three edit commands go to the edit path; any other name, even an unknown one, goes to
    // the load path.
    return post(isEditCommand(name) ? kEditPath : kLoadPath, encodeForm(form), transport);
}
