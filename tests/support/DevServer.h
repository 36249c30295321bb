#pragma once

#include "common/DeployConfig.h"

#include <QDate>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Runs the real desk_devserver for a test: free ports, a fresh temporary data folder (or a given one),
// optional extra arguments. start() waits for its "ready" line and reads the ports and files it
// announced; the destructor stops it with SIGTERM, and kills it when it does not end in time. On Linux it
// also ends when the test program does, however that ends; start it from the main thread.
class DevServer
{
public:
    // The addend of the request key the devserver uses when not told otherwise.
    static constexpr qint64 kDefaultRequestKeyAddend = 20240000;
    static constexpr const char *kLoadPath = "/app.delivery/app.vrn/app.vrn.manager.load.asp";
    static constexpr const char *kEditPath = "/app.delivery/app.vrn/app.vrn.manager.edit.asp";
    // The keys of the address search and the geocoding the devserver accepts by default (the demo's).
    static constexpr const char *kJusoKey = "ZGVtby1qdXNvLWtleS0wMDAwMDAwMDA=";
    static constexpr const char *kGeocodeKey = "0123456789abcdef0123456789abcdef";

    // An empty dataDir gives a fresh temporary folder that lives as long as this object.
    explicit DevServer(QStringList extraArguments = {}, QString dataDir = {});
    ~DevServer();
    DevServer(const DevServer &) = delete;
    DevServer &operator=(const DevServer &) = delete;

    // Starts the program and waits up to timeoutMs for "ready"; on failure errorText() says why.
    // A later start() after stop() or kill() reuses the same data folder.
    bool start(int timeoutMs = 60000);
    bool isRunning() const;
    // SIGTERM, then a kill after timeoutMs. True when the program ended by itself with exit code 0.
    bool stop(int timeoutMs = 15000);
    // SIGKILL, as a crash would end it.
    void kill();

    // An environment variable for the program, applied at the next start().
    void setEnvironmentValue(const QString &name, const QString &value) { m_environment.insert(name, value); }

    QString errorText() const { return m_error; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    int httpPort() const { return m_httpPort; }
    int httpsPort() const { return m_httpsPort; }
    int managerPort() const { return m_managerPort; }
    QString caFile() const { return m_caFile; }
    QString dataDir() const { return m_dataDir; }
    // Every announced line of the last start, key to value.
    const std::map<QString, QString> &announced() const { return m_announced; }
    QProcess &process() { return *m_process; }

    qint64 requestKeyAddend() const { return m_addend; }
    // The request key the devserver expects on the given day: the date as YYYYMMDD plus the addend.
    std::string requestKey(const QDate &day = QDate::currentDate()) const;
    // The desk's deployment settings for this server: order service, address services, TLS authority,
    // update site.
    DeployConfig deployConfig() const;

    // A reply of the order service, read the way the desk reads it.
    struct Reply
    {
        int status = 0;    // HTTP status; 0 when the exchange failed
        std::string error; // the transport error, if any
        std::string body;
        std::string contentType;
        // True when the body is a JSON object whose "results", "records" and "returnmsg" are strings,
        // whose "rows" is an array of objects and every member of every row is a string.
        bool wellFormed = false;
        std::string results, records, returnmsg;
        std::vector<std::map<std::string, std::string>> rows;

        // The desk's rule: "results" and "records" both above 0.
        bool succeeded() const { return std::atoll(results.c_str()) > 0 && std::atoll(records.c_str()) > 0; }
    };

    using Form = std::vector<std::pair<std::string, std::string>>;
    enum class Transport { Http, Https, HttpsWithoutCa };

    // The desk's form encoding: every blank becomes "+", then each byte but letters, digits, "-", "."
    // and "_" is escaped, so a blank arrives as %2B.
    static std::string encodeForm(const Form &form);

    // Https trusts the announced authority, or caFile when one is given.
    Reply post(const char *path, const std::string &body, Transport transport = Transport::Http,
               const std::string &contentType = "application/x-www-form-urlencoded",
               const std::string &hostName = "127.0.0.1", const QString &caFile = {}) const;
    // "key1" = command, "key2" = today's key, then the given fields; on the path the command belongs to.
    Reply command(const std::string &name, const Form &params, Transport transport = Transport::Http) const;

private:
    QStringList m_arguments;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_dataDir;
    std::unique_ptr<QProcess> m_process;
    std::map<QString, QString> m_announced;
    QString m_error;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    int m_managerPort = 0;
    QString m_caFile;
    qint64 m_addend = kDefaultRequestKeyAddend;
};

// A test suite sharing one devserver, started before its first test: starting it is the slow part of
// such tests. A failed start fails every test of the suite with the reason.
class DevServerSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = new DevServer();
        s_startError = s_server->start() ? QString() : s_server->errorText();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_server && s_server->isRunning()) << s_startError.toStdString(); }
    static DevServer &server() { return *s_server; }

private:
    static inline DevServer *s_server = nullptr;
    static inline QString s_startError;
};
