#include "../SingleInstance.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// A lock file in the user's runtime folder held with flock: the kernel drops the lock with the process,
// so a crashed or killed instance never leaves it stuck.
SingleInstanceGuard::SingleInstanceGuard(const std::string &name)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path = (runtime && *runtime) ? runtime : "/tmp";
    path += "/" + name + "-" + std::to_string(getuid()) + ".lock";
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    m_first = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
