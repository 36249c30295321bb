// Every listener of the devserver sends what it writes at once (TCP_NODELAY): the HTTP layer writes a
// reply's head and body separately, and with Nagle's rule the body waits for the desk's delayed
// acknowledgement of the head, 40 ms on every request after the first of a kept connection. The services
// run in-process here, so the test reads the option off the server's own end of each connection.

#include "ManagerServer.h"
#include "OrderService.h"
#include "OrderStore.h"
#include "TlsFiles.h"
#include "UpdateSite.h"

#include "Eventually.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QHostAddress>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace devserver;

namespace {

int portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

// TCP_NODELAY of this process's socket that is the server's end of the connection from `clientPort` to
// `serverPort`; nothing while the server has not accepted it yet.
std::optional<int> serverEndNoDelay(int serverPort, int clientPort)
{
    std::optional<int> found;
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return found;
    while (const dirent *entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
            continue;
        if (portOf(local) != serverPort || portOf(peer) != clientPort)
            continue;
        int on = -1;
        socklen_t size = sizeof on;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0)
            found = on;
    }
    ::closedir(fds);
    return found;
}

// A bare loopback connection that sends nothing: the server's end exists from the accept on.
class RawConnection
{
public:
    explicit RawConnection(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
            return;
        sockaddr_storage local{};
        socklen_t size = sizeof local;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &size) == 0)
            m_localPort = portOf(local);
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    int localPort() const { return m_localPort; }

private:
    int m_fd = -1;
    int m_localPort = -1;
};

TEST(DevServerListeners, EveryListenerSendsWithoutWaitingForAcknowledgements)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // No request reaches the store: the connections stay silent.
    OrderStore store(QDir(dir.path()).absoluteFilePath(QStringLiteral("devserver.sqlite3")).toStdString());
    const TlsFiles tls = TlsFiles::ensure(dir.path(), QStringLiteral("127.0.0.1"));

    OrderService::Config config;
    config.host = "127.0.0.1";
    config.certFile = tls.certFile.toStdString();
    config.keyFile = tls.keyFile.toStdString();
    config.workers = 4;
    OrderService service(store, config);
    std::string error;
    ASSERT_TRUE(service.bind(&error)) << error;
    service.start();

    UpdateSite updateSite(dir.path());
    ASSERT_TRUE(updateSite.listen("127.0.0.1"));

    ManagerServer manager(store);
    ASSERT_TRUE(manager.listen(QHostAddress::LocalHost, 0)) << manager.errorString().toStdString();

    // The safe-number service and the address search share the order service's HTTP port, and the
    // geocoding its HTTPS port.
    const struct
    {
        const char *name;
        int port;
    } listeners[] = {
        {"order service, HTTP", service.httpPort()},
        {"order service, HTTPS", service.httpsPort()},
        {"update site", updateSite.port()},
        {"manager server", int(manager.port())},
    };
    for (const auto &l : listeners) {
        SCOPED_TRACE(l.name);
        const RawConnection client(l.port);
        ASSERT_GT(client.localPort(), 0);
        EXPECT_EVENTUALLY(serverEndNoDelay(l.port, client.localPort()).value_or(-1) == 1, 20000);
    }
    service.stop();
}

} // namespace
