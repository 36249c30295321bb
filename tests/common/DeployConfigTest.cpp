// The deployment settings file: what a value that cannot be read does at start.

#include "common/DeployConfig.h"
#include "common/DeskError.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Has the BEGIN and END lines around a body far too short for a real certificate.
// ReadsValuesAndDefaults expects load() to accept it, so a load that decoded the certificate would
// need a real one here.
constexpr char kPem[] = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

class DeployConfigTest : public ::testing::Test
{
protected:
    // Truncating lets the table loops write one case after another to the same path. The file is
    // closed as this returns, so the bytes are on disk before load() opens it.
    QString write(const QByteArray &ini)
    {
        const QString path = m_dir.filePath(QStringLiteral("desk_agent.deploy.ini"));
        QFile file(path);
        // EXPECT_ and not ASSERT_, since a fatal assertion needs a function that returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ini);
        return path;
    }
    // Puts a file beside the ini, where a relative ca_file is looked up. A failed ASSERT_ leaves
    // only this helper; the calling test goes on.
    void file(const char *name, const QByteArray &bytes)
    {
        QFile f(m_dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // googletest builds a new fixture for each test, so no test sees another's files.
    QTemporaryDir m_dir;
};

TEST_F(DeployConfigTest, ReadsValuesAndDefaults)
{
    file("ca.pem", kPem);
    const DeployConfig c = DeployConfig::load(write("[order]\nserver=orders.example\nport=8080\n"
                                                    "request_key_addend=-42\n[tls]\nca_file=ca.pem\n"));
    EXPECT_EQ(c.orderServer, QStringLiteral("orders.example"));
    EXPECT_EQ(c.orderPort, 8080);
    // The ini sets neither this port nor the safe-number one, so 443 and 8088 are the defaults.
    EXPECT_EQ(c.orderTlsPort, 443);
    EXPECT_EQ(c.requestKeyAddend, -42);
    EXPECT_EQ(c.safeNumberPort, 8088);
    // The ini holds the bare name ca.pem; it must come back joined to the ini's own directory, not
    // to the working directory.
    EXPECT_EQ(c.tlsCaFile, m_dir.filePath(QStringLiteral("ca.pem")));
    EXPECT_EQ(c.callPort, 0) << "no telephone system unless the deployment names its port";
}

TEST_F(DeployConfigTest, TheCallPortIsOffWhenAbsentOrZero)
{
    const struct
    {
        const char *name;
        QByteArray ini;
        int port;
    } cases[] = {
        {"absent", "[order]\nserver=o\n", 0},
        {"empty", "[call]\nport=\n", 0},
        {"zero", "[call]\nport=0\n", 0},
        {"a port", "[call]\nport=47021\n", 47021},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DeployConfig::load(write(c.ini)).callPort, c.port) << c.name;
}

// An empty value counts as absent and gives 10. Zero is no way to switch the wait off, unlike the
// call port: the next test expects it to be refused.
TEST_F(DeployConfigTest, TheRiderWaitIsTenMinutesUnlessTheDeploymentSaysOtherwise)
{
    const struct
    {
        const char *name;
        QByteArray ini;
        int minutes;
    } cases[] = {
        {"absent", "[order]\nserver=o\n", 10},
        {"empty", "[alerts]\nrider_wait_minutes=\n", 10},
        {"given", "[alerts]\nrider_wait_minutes=15\n", 15},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DeployConfig::load(write(c.ini)).riderWaitMinutes, c.minutes) << c.name;
}

TEST_F(DeployConfigTest, UnreadableValueStopsTheStartNamingItsKeyNotItsValue)
{
    // Exists and can be read but has no certificate, which keeps this case apart from the missing
    // file.
    file("empty.pem", "no certificate here\n");
    const struct
    {
        const char *name;
        QByteArray ini;
        QString key;
    } cases[] = {
        {"port not a number", "[order]\nport=eighty\n", QStringLiteral("[order] port")},
        {"port out of range", "[order]\ntls_port=70000\n", QStringLiteral("[order] tls_port")},
        {"safe-number port", "[safenumber]\nport=-1\n", QStringLiteral("[safenumber] port")},
        {"call port out of range", "[call]\nport=99999\n", QStringLiteral("[call] port")},
        {"rider wait of no minutes", "[alerts]\nrider_wait_minutes=0\n",
         QStringLiteral("[alerts] rider_wait_minutes")},
        {"addend not a number", "[order]\nrequest_key_addend=13x7\n",
         QStringLiteral("[order] request_key_addend")},
        {"CA file missing", "[tls]\nca_file=nowhere.pem\n", QStringLiteral("[tls] ca_file")},
        {"CA file without a certificate", "[tls]\nca_file=empty.pem\n", QStringLiteral("[tls] ca_file")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The password goes ahead of every case so that a message quoting the settings would
            // be caught by the search for "secret" below.
            DeployConfig::load(write("[codec]\npassword=secret-codec\n" + c.ini));
            // Reached only when load() did not throw. ADD_FAILURE records it and lets the
            // remaining cases run.
            ADD_FAILURE() << "loaded without an error";
        } catch (const DeskError &e) {
            EXPECT_TRUE(e.text().contains(c.key)) << e.text().toStdString();
            EXPECT_FALSE(e.text().contains(QStringLiteral("eighty")) ||
                         e.text().contains(QStringLiteral("13x7")) ||
                         e.text().contains(QStringLiteral("secret")))
                << "a settings value reached the message: " << e.text().toStdString();
        }
    }
}

} // namespace
