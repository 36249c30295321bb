/*
 * Runs the server's side of the self-update on temporary data folders: its signing key, the
 * publishing of a program and the HTTP routes that hand it out. An UpdateSite makes or loads its
 * key when constructed, publish() then writes the control file and the program's copy, and
 * registerRoutes() puts both on a web server. The refusal tests publish a good program first and
 * compare the site's folder before and after a bad attempt. The route tests ask a real loopback
 * server for paths, including several that aim at the private key.
 */
#include "UpdateSite.h"
#include "support/FakeProgram.h"
#include "support/LoopbackServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <memory>

using namespace devserver;

namespace {

// Gives an empty path unless exactly one .pem file exists, so a caller's check also catches a
// second key written by a later start.
QString signingKeyPath(const QTemporaryDir &data)
{
    const QStringList keys = QDir(data.filePath(u"update"_qs)).entryList({u"*.pem"_qs}, QDir::Files);
    return keys.size() == 1 ? data.filePath(u"update/"_qs + keys.first()) : QString();
}

TEST(UpdateSite, KeepsOneKeyPairReadableByItsOwnerOnly)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // The temporary site is gone at the end of the statement, so the next one can know the key
    // only from the data folder.
    const QString first = UpdateSite(data.path()).publicKeyBase64();
    EXPECT_EQ(QByteArray::fromBase64(first.toLatin1()).size(), 32);
    // The next start of the server signs with the same key.
    EXPECT_EQ(UpdateSite(data.path()).publicKeyBase64(), first);
    // Another data folder, another key.
    QTemporaryDir other;
    EXPECT_NE(UpdateSite(other.path()).publicKeyBase64(), first);

    const QString key = signingKeyPath(data);
    ASSERT_FALSE(key.isEmpty());
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(key).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A damaged key must not be quietly replaced by a new one: desks that hold the earlier public key
// would refuse everything signed afterwards.
TEST(UpdateSite, BrokenKeyFileStopsTheStart)
{
    QTemporaryDir data;
    // Constructing the site writes the key file that is overwritten below.
    UpdateSite first(data.path());
    QFile key(signingKeyPath(data));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write("not a key\n");
    key.close();
    EXPECT_THROW(UpdateSite second(data.path()), std::runtime_error);
}

struct PublishRefusal
{
    const char *name;
    QString version;
    bool fileExists;
    // What the refused file holds; by default a program whose own version is 1.0.0.2.
    QByteArray content = fakeProgram(u"1.0.0.2"_qs, "next");
};

class PublishRefuses : public ::testing::TestWithParam<PublishRefusal>
{
};

TEST_P(PublishRefuses, KeepsWhatWasPublished)
{
    const PublishRefusal &c = GetParam();
    QTemporaryDir data;
    UpdateSite site(data.path());
    const QString program = data.filePath(u"desk_agent"_qs);
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(fakeProgram(u"1.0.0.1"_qs, "current"));
    f.close();
    ASSERT_TRUE(site.publish(program, u"1.0.0.1"_qs));
    QFile control(site.controlFile());
    ASSERT_TRUE(control.open(QIODevice::ReadOnly));
    const QByteArray before = control.readAll();
    control.close();
    // Names are compared as well as the control file, so a refused program left behind in the
    // folder is noticed too.
    const QStringList publishedBefore = QDir(site.folder()).entryList(QDir::Files);

    // Has a folder of its own, so the refused file carries the same base name as the one already
    // published.
    const QString next = data.filePath(u"next/desk_agent"_qs);
    ASSERT_TRUE(QDir().mkpath(data.filePath(u"next"_qs)));
    QFile n(next);
    ASSERT_TRUE(n.open(QIODevice::WriteOnly));
    n.write(c.content);
    n.close();

    QString error;
    // The case without a file passes a path that was never written; the next file exists all the
    // same.
    EXPECT_FALSE(site.publish(c.fileExists ? next : data.filePath(u"missing"_qs), c.version, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(control.open(QIODevice::ReadOnly));
    EXPECT_EQ(control.readAll(), before);
    EXPECT_EQ(QDir(site.folder()).entryList(QDir::Files), publishedBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, PublishRefuses,
                         ::testing::Values(PublishRefusal{"ThreeParts", u"1.0.2"_qs, true},
                                           PublishRefusal{"PartTooLarge", u"1.0.0.65536"_qs, true},
                                           PublishRefusal{"NotNumbers", u"1.0.0.x"_qs, true},
                                           PublishRefusal{"Blank", u""_qs, true},
                                           PublishRefusal{"NoSuchFile", u"1.0.0.2"_qs, false},
                                           // The file's own version block decides, not the name given.
                                           PublishRefusal{"NoVersionBlock", u"1.0.0.2"_qs, true,
                                                          "#!/bin/sh\nexit 0\n"},
                                           PublishRefusal{"OtherVersionInTheFile", u"1.0.0.3"_qs, true},
                                           PublishRefusal{"OlderVersionInTheFile", u"1.0.0.2"_qs, true,
                                                          fakeProgram(u"1.0.0.1"_qs, "current")}),
                         [](const auto &info) { return std::string(info.param.name); });

struct RouteCase
{
    const char *name;
    const char *path;
    int status;
};

class SiteRoutes : public ::testing::TestWithParam<RouteCase>
{
};

// Only the control file and the published files are served; nothing else of the data folder.
TEST_P(SiteRoutes, ServeOnlyWhatIsPublished)
{
    const RouteCase &c = GetParam();
    QTemporaryDir data;
    UpdateSite site(data.path());
    const QString program = data.filePath(u"desk_agent.exe"_qs);
    const QByteArray bytes = fakeProgram(u"2.0.0.0"_qs, "served");
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ASSERT_TRUE(site.publish(program, u"2.0.0.0"_qs));

    auto routes = std::make_unique<httplib::Server>();
    site.registerRoutes(*routes);
    auto server = std::make_unique<HttpServerThread>(std::move(routes));
    httplib::Client client("127.0.0.1", server->port());
    const httplib::Result result = client.Get(c.path);
    // Get() has already read the whole response, so the server can stop before the checks.
    server.reset();

    // False when no response came at all; reading the status would then go through a null pointer.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << c.path;
    // Checked for every path, so a key sent under an unexpected status is caught as well.
    EXPECT_EQ(result->body.find("PRIVATE KEY"), std::string::npos);
    // Only the PublishedFile case gets in here, and its bytes must arrive unchanged. The control
    // file is checked by status alone.
    if (c.status == 200 && std::string(c.path).find("desk_agent-2.0.0.0") != std::string::npos) {
        EXPECT_EQ(QByteArray::fromStdString(result->body), bytes);
    }
}

// "%2F" is an encoded slash, so that case tries to climb out of the folder with a name that holds
// no plain separator.
INSTANTIATE_TEST_SUITE_P(
    Paths, SiteRoutes,
    ::testing::Values(RouteCase{"ControlFile", "/tesmora/desk_agent.inf", 200},
                      RouteCase{"PublishedFile", "/tesmora/desk_agent-2.0.0.0.exe", 200},
                      RouteCase{"UnknownFile", "/tesmora/desk_agent-9.0.0.0.exe", 404},
                      RouteCase{"KeyByName", "/tesmora/update_signing_key.pem", 404},
                      RouteCase{"KeyThroughParent", "/tesmora/../update_signing_key.pem", 404},
                      RouteCase{"KeyThroughEncodedParent", "/tesmora/..%2Fupdate_signing_key.pem", 404},
                      RouteCase{"HiddenName", "/tesmora/.desk_agent.inf", 404},
                      RouteCase{"OutsideTheSite", "/update_signing_key.pem", 404}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
