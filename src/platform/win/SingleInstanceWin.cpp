#include "../SingleInstance.h"

#include <windows.h>

// The named mutex, owned from the start; the process is first only when the handle is valid and the
// last-error code right after the call is 0 (ERROR_ALREADY_EXISTS means another instance holds it).
SingleInstanceGuard::SingleInstanceGuard(const std::string &name)
{
    SetLastError(0);
    HANDLE handle = CreateMutexA(nullptr, TRUE, name.c_str());
    const DWORD lastError = GetLastError();
    m_handle = handle;
    m_first = handle != nullptr && lastError == 0;
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_handle)
        CloseHandle(static_cast<HANDLE>(m_handle));
}
