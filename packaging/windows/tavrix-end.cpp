// tavrix-end.exe "<folder>\tavrix.exe": run by the MSI package before it
// replaces or removes the program (Windows replaces no file in use). Asks
// every running tavrix of the machine, in every user's session, to end through
// the event the programs wait on ("Global\tavrix-end"), waits up to 15 s for
// the processes of that tavrix.exe to end, and ends what is left. Exit status
// 0 when none of them runs any more, 1 otherwise, 2 on wrong use.

#include <cwchar>
#include <iterator>
#include <vector>
// psapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

namespace {

// The processes whose image is program (the path compared case-insensitively),
// opened to wait on and end.
std::vector<HANDLE> running(const wchar_t* program)
{
    std::vector<DWORD> ids(4096);
    DWORD bytes = 0;
    std::vector<HANDLE> found;
    if (!EnumProcesses(ids.data(), DWORD(ids.size() * sizeof(DWORD)), &bytes))
        return found;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        HANDLE process
            = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, ids[i]);
        if (!process)
            continue;
        wchar_t image[MAX_PATH * 2];
        DWORD size = DWORD(std::size(image));
        if (QueryFullProcessImageNameW(process, 0, image, &size) && _wcsicmp(image, program) == 0)
            found.push_back(process);
        else
            CloseHandle(process);
    }
    return found;
}

void close(const std::vector<HANDLE>& handles)
{
    for (HANDLE handle : handles)
        CloseHandle(handle);
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    if (argc != 2)
        return 2;
    const wchar_t* program = argv[1];
    HANDLE request = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Global\\tavrix-end");
    if (request)
        SetEvent(request);
    std::vector<HANDLE> left = running(program);
    const ULONGLONG deadline = GetTickCount64() + 15000;
    while (!left.empty() && GetTickCount64() < deadline) {
        WaitForSingleObject(left.back(), 500);
        close(left);
        left = running(program);
    }
    for (HANDLE process : left) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 5000);
    }
    close(left);
    left = running(program);
    const bool done = left.empty();
    close(left);
    // Programs started from now on wait on an event of their own, not yet signalled.
    if (request) {
        ResetEvent(request);
        CloseHandle(request);
    }
    return done ? 0 : 1;
}
