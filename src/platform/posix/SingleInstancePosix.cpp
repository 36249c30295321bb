#include "../SingleInstance.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace {

// The folder of the running program file, read from the kernel: the guard is taken before the
// application object that would otherwise tell.
std::string programFolder()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    const std::string path(buffer, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The runtime folder counts only when it is a folder this user owns; otherwise the lock goes beside the
// program.
std::string lockFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info;
    if (runtime && *runtime == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid())
        return runtime;
    return programFolder();
}

} // namespace

// A lock file held with flock: the kernel drops the lock with the process, so a crashed or killed
// instance never leaves it stuck.
SingleInstanceGuard::SingleInstanceGuard(const std::string &name, std::chrono::milliseconds waitForHolder)
{
    const std::string folder = lockFolder();
    m_lockFile = (folder == "/" ? "" : folder) + "/" + name + ".lock";
    m_fd = ::open(m_lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        // As with a named mutex that cannot be created: this start ends, saying why.
        m_why = "cannot open the one-copy lock " + m_lockFile + ": " + std::strerror(errno);
        return;
    }
    // Asked again and again rather than blocking in flock, so that the wait has an end.
    const auto until = std::chrono::steady_clock::now() + waitForHolder;
    int error = 0;
    for (;;) {
        m_first = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
        error = errno;
        if (m_first || error != EWOULDBLOCK || std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!m_first)
        m_why = error == EWOULDBLOCK
                    ? "another copy holds the one-copy lock " + m_lockFile
                    : "cannot take the one-copy lock " + m_lockFile + ": " + std::strerror(error);
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
