#include "platform/singleinstance.h"

#include <string>
#include <windows.h>

namespace {

// "Local\" is the session's own namespace; the user's name keeps apart a
// program started in the same session as another user (Run as).
std::wstring userName(const wchar_t* kind)
{
    wchar_t user[257] = L"";
    DWORD size = 257;
    if (!GetUserNameW(user, &size))
        user[0] = L'\0';
    std::wstring name = std::wstring(L"Local\\tavrix-") + kind + L"-" + user;
    for (std::size_t i = 6; i < name.size(); ++i) // no further backslash in the name
        if (name[i] == L'\\')
            name[i] = L'_';
    return name;
}

} // namespace

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance()
{
    if (m_request != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_request));
    if (m_lock != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_lock));
}

bool SingleInstance::claim()
{
    // Both objects live while a handle to them is open: the system closes the
    // handles of a process however it ends, so nothing stale is left behind.
    HANDLE request = CreateEventW(nullptr, FALSE, FALSE, userName(L"show").c_str());
    HANDLE lock = CreateMutexW(nullptr, FALSE, userName(L"running").c_str());
    const bool running = lock && GetLastError() == ERROR_ALREADY_EXISTS;
    if (!running) {
        if (lock)
            m_lock = reinterpret_cast<std::intptr_t>(lock);
        if (request)
            m_request = reinterpret_cast<std::intptr_t>(request);
        return true;
    }
    // The running program may bring its window to the front: this process was
    // started by the user and so may hand that right on.
    AllowSetForegroundWindow(ASFW_ANY);
    if (request) {
        SetEvent(request);
        CloseHandle(request);
    }
    CloseHandle(lock);
    return false;
}

std::intptr_t SingleInstance::requestHandle() const
{
    return m_request;
}

bool SingleInstance::takeRequest()
{
    // An auto-reset event: the wait that saw it signalled has reset it.
    return m_request != -1;
}
