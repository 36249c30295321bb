#pragma once

#include <chrono>
#include <memory>
#include <string>

// The program's instance lock. The first process that creates it holds it until it ends; every later one
// sees that it is not first. A process that crashes or is killed releases it.
//
// On Windows it is the system-wide named mutex. Elsewhere it is a lock file in the user's runtime folder
// ($XDG_RUNTIME_DIR), or beside the program when there is none: never in a folder that every user and
// every test on the machine shares, where one copy of any checkout would silence all the others.
//
// A start that follows a closing copy (the self-update's restart) may wait for the holder to let go: it
// is then first once the holder has ended, or not first when the wait runs out. Every other start
// learns at once.
class SingleInstanceGuard
{
public:
    explicit SingleInstanceGuard(const std::string &name,
                                 std::chrono::milliseconds waitForHolder = std::chrono::milliseconds(0));
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    bool isFirst() const { return m_first; }
    // The lock file where one is used; empty on Windows.
    const std::string &lockFile() const { return m_lockFile; }
    // Why this process is not first, in a line for the support log; empty when it is first or when the
    // system says no more than that.
    const std::string &why() const { return m_why; }

private:
    bool m_first = false;
    void *m_handle = nullptr;
    int m_fd = -1;
    std::string m_lockFile;
    std::string m_why;
};
