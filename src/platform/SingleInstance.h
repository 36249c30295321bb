#pragma once

#include <memory>
#include <string>

// The program's system-wide instance lock. The first process that creates it holds it until it ends;
// every later one sees that it is not first. A process that crashes or is killed releases it.
class SingleInstanceGuard
{
public:
    explicit SingleInstanceGuard(const std::string &name);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    bool isFirst() const { return m_first; }

private:
    bool m_first = false;
    void *m_handle = nullptr;
    int m_fd = -1;
};
