#include "../SingleInstance.h"

#include <windows.h>

// The named mutex, owned from the start; the process is first only when the handle is valid and the
// last-error code right after the call is 0 (ERROR_ALREADY_EXISTS means another instance holds it).
// A start that may wait waits on the mutex itself: the system hands it over when the holder releases it
// or ends (an abandoned mutex is owned by the waiter all the same).
SingleInstanceGuard::SingleInstanceGuard(const std::string &name, std::chrono::milliseconds waitForHolder)
{
    SetLastError(0);
    HANDLE handle = CreateMutexA(nullptr, TRUE, name.c_str());
    const DWORD lastError = GetLastError();
    m_handle = handle;
    m_first = handle != nullptr && lastError == 0;
    if (handle && lastError == ERROR_ALREADY_EXISTS && waitForHolder.count() > 0) {
        const DWORD waited = WaitForSingleObject(handle, static_cast<DWORD>(waitForHolder.count()));
        m_first = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (!m_handle)
        return;
    // Let go before the handle closes, so that a copy waiting for the name gets it now rather than when
    // this thread ends.
    if (m_first)
        ReleaseMutex(static_cast<HANDLE>(m_handle));
    CloseHandle(static_cast<HANDLE>(m_handle));
}
