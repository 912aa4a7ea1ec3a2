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

// How long a later start waits for the running program's answer: one that
// is only busy answers from its event loop within milliseconds.
constexpr DWORD askMs = 2000;

} // namespace

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance()
{
    for (const std::intptr_t handle : { m_answer, m_request, m_lock })
        if (handle != -1)
            CloseHandle(reinterpret_cast<HANDLE>(handle));
}

SingleInstance::Claim SingleInstance::claim()
{
    // The objects live while a handle to them is open: the system closes the
    // handles of a process however it ends, so nothing stale is left behind.
    HANDLE request = CreateEventW(nullptr, FALSE, FALSE, userName(L"show").c_str());
    HANDLE answer = CreateEventW(nullptr, FALSE, FALSE, userName(L"shown").c_str());
    HANDLE lock = CreateMutexW(nullptr, FALSE, userName(L"running").c_str());
    const bool running = lock && GetLastError() == ERROR_ALREADY_EXISTS;
    if (!running) {
        if (lock)
            m_lock = reinterpret_cast<std::intptr_t>(lock);
        if (request)
            m_request = reinterpret_cast<std::intptr_t>(request);
        if (answer)
            m_answer = reinterpret_cast<std::intptr_t>(answer);
        return Claim::Held;
    }
    // The running program may bring its window to the front: this process was
    // started by the user and so may hand that right on.
    AllowSetForegroundWindow(ASFW_ANY);
    Claim claim = Claim::NotAnswering;
    if (request && answer) {
        ResetEvent(answer); // an answer meant for an earlier start that gave up
        SetEvent(request);
        if (WaitForSingleObject(answer, askMs) == WAIT_OBJECT_0)
            claim = Claim::Shown;
    }
    for (HANDLE handle : { request, answer, lock })
        if (handle)
            CloseHandle(handle);
    return claim;
}

std::intptr_t SingleInstance::requestHandle() const
{
    return m_request;
}

bool SingleInstance::takeRequest()
{
    // An auto-reset event: the wait that saw it signalled has reset it.
    if (m_request == -1)
        return false;
    if (m_answer != -1)
        SetEvent(reinterpret_cast<HANDLE>(m_answer));
    return true;
}
