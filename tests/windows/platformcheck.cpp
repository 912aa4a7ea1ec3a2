// The Windows implementations of the platform interfaces, run under Wine by
// wine.sh. One check per call: platformcheck <check> [argument]. Exit status 0
// when the check holds; what it saw goes to standard output.

#include "platform/connectivity.h"
#include "platform/console.h"
#include "platform/consoleoutput.h"
#include "platform/credentialmanager.h"
#include "platform/filereplace.h"
#include "platform/foreground.h"
#include "platform/singleinstance.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <string>
#include <windows.h>

namespace {

// connected <0|1>: the connectivity query answers what the host's network says.
int connected(const char* expected)
{
    const bool answer = Connectivity::isConnected();
    std::printf("connected: %d\n", int(answer));
    return answer == (std::strcmp(expected, "1") == 0) ? 0 : 1;
}

// The bytes that hex digits stand for: the expected line comes as hex, since
// Windows would recode a command-line argument to its ANSI code page.
std::string fromHex(const char* hex)
{
    std::string bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes += char(std::stoi(std::string(hex + i, 2), nullptr, 16));
    return bytes;
}

// hidden-line <expected as hex>: reads one line through the console's hidden
// read and says whether it is the expected one, without printing it. Also says
// whether standard input is a console, which the caller checks.
int hiddenLine(const char* expectedHex)
{
    const std::string expected = fromHex(expectedHex);
    std::printf("terminal: %d\n", int(Console::inputIsTerminal()));
    std::fflush(stdout);
    const auto line = Console::readHiddenLine("Secret: ");
    if (!line) {
        std::printf("line: none\n");
        return 1;
    }
    const bool same = *line == expected;
    std::printf("line: %s (%zu bytes)\n", same ? "as expected" : "different", line->size());
    return same ? 0 : 1;
}

// foreground: a window behind another one is brought to the front by its handle.
int foreground()
{
    const auto create = [](const wchar_t* title) {
        HWND window = CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
            GetModuleHandleW(nullptr), nullptr);
        if (window)
            ShowWindow(window, SW_SHOWNORMAL);
        return window;
    };
    HWND restored = create(L"restored");
    HWND other = create(L"other");
    if (!restored || !other) {
        std::printf("no window could be created (error %lu)\n", GetLastError());
        return 1;
    }
    SetForegroundWindow(other);
    const bool behind = GetForegroundWindow() == other;
    Foreground::bringToFront(reinterpret_cast<std::uintptr_t>(restored));
    const bool front = GetForegroundWindow() == restored;
    std::printf("behind before: %d, in front after: %d\n", int(behind), int(front));
    DestroyWindow(other);
    DestroyWindow(restored);
    return behind && front ? 0 : 1;
}

bool writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

std::string readFile(const std::filesystem::path& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buffer[256];
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

// replace-file: a new file takes the place of an existing one, and of a missing
// one; the new file is gone from its own place. A file with a second hard link
// is left for the caller to write in place, and a written file flushes to disk.
// (Whether the old file's security descriptor is kept cannot be seen here: Wine
// keeps no ACLs.)
int replaceFile()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path dir = std::filesystem::path(temp) / L"tavrix-replace";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto target = dir / L"config.ini";
    const auto fresh = dir / L"config.ini.new";
    using FileReplace::Result;

    const bool created = writeFile(fresh, "first") && FileReplace::replace(fresh, target) == Result::Replaced
        && readFile(target) == "first" && !std::filesystem::exists(fresh);
    std::printf("missing target: %s\n", created ? "created" : "not created");
    const bool replaced = writeFile(fresh, "second") && FileReplace::replace(fresh, target) == Result::Replaced
        && readFile(target) == "second" && !std::filesystem::exists(fresh);
    std::printf("existing target: %s\n", replaced ? "replaced" : "not replaced");

    const auto other = dir / L"other.ini";
    const bool linked = CreateHardLinkW(other.c_str(), target.c_str(), nullptr) != 0;
    const bool kept = linked && writeFile(fresh, "third") && FileReplace::replace(fresh, target) == Result::WriteInPlace
        && readFile(target) == "second" && readFile(other) == "second";
    std::printf("hard-linked target: %s\n", kept ? "left to be written in place" : "not kept");

    const int descriptor = _wopen(fresh.c_str(), _O_WRONLY | _O_BINARY);
    const bool flushed = descriptor >= 0 && _write(descriptor, "x", 1) == 1 && FileReplace::flushToDisk(descriptor);
    if (descriptor >= 0)
        _close(descriptor);
    std::printf("flush to disk: %s\n", flushed ? "done" : "failed");

    std::filesystem::remove_all(dir);
    return created && replaced && kept && flushed ? 0 : 1;
}

// single-instance: a second claim of the same user's name finds it held,
// signals the holder and takes its answer; unanswered, it says so in about two
// seconds; once the holder is gone the name is free again.
int singleInstance()
{
    using Claim = SingleInstance::Claim;
    bool ok;
    {
        SingleInstance first;
        ok = first.claim() == Claim::Held;
        std::printf("first claim: %s\n", ok ? "held" : "refused");
        // Nobody answers for the holder yet: the second start is told so.
        SingleInstance unanswered;
        const bool notAnswering = unanswered.claim() == Claim::NotAnswering;
        std::printf("claim with no answer: %s\n", notAnswering ? "not answering" : "other");
        const bool asked = first.requestHandle() != -1
            && WaitForSingleObject(reinterpret_cast<HANDLE>(first.requestHandle()), 1000) == WAIT_OBJECT_0
            && first.takeRequest();
        std::printf("holder asked: %s\n", asked ? "yes" : "no");
        ok = ok && notAnswering && asked;
    }
    SingleInstance again;
    const bool free = again.claim() == Claim::Held;
    std::printf("after the holder: %s\n", free ? "held" : "refused");
    return ok && free ? 0 : 1;
}

// hold-instance <seconds>: holds the name and answers the first later start
// (0), or the time is up (1).
int holdInstance(const char* seconds)
{
    SingleInstance holder;
    if (holder.claim() != SingleInstance::Claim::Held)
        return 1;
    std::printf("holding\n");
    std::fflush(stdout);
    const DWORD waited
        = WaitForSingleObject(reinterpret_cast<HANDLE>(holder.requestHandle()), DWORD(std::atoi(seconds)) * 1000);
    return waited == WAIT_OBJECT_0 && holder.takeRequest() ? 0 : 1;
}

// second-instance: 0 when the name is held by another process, which was
// asked and answered.
int secondInstance()
{
    SingleInstance second;
    return second.claim() == SingleInstance::Claim::Shown ? 0 : 1;
}

// credentials <secret as hex>: a secret is written, read back byte for byte,
// replaced, removed; a removed or never written one reads as absent, and
// removing it again says absent. Prints the steps, never the secret.
int credentials(const char* secretHex)
{
    using CredentialManager::Outcome;
    const std::wstring target = L"tavrix-check/database";
    const std::string secret = fromHex(secretHex);
    bool ok = true;
    const auto expect = [&ok](const char* step, bool holds, const Outcome& outcome) {
        std::printf("%s: %s%s%s\n", step, holds ? "ok" : "FAILED", outcome.message.empty() ? "" : ", ",
            outcome.message.c_str());
        ok = ok && holds;
    };
    CredentialManager::remove(target);
    Outcome outcome = CredentialManager::read(target);
    expect("absent before", outcome.status == Outcome::Absent, outcome);
    outcome = CredentialManager::write(target, secret);
    expect("write", outcome.status == Outcome::Done, outcome);
    outcome = CredentialManager::read(target);
    expect("read back", outcome.status == Outcome::Done && outcome.secret == secret, outcome);
    outcome = CredentialManager::write(target, "second");
    expect("replace", outcome.status == Outcome::Done, outcome);
    outcome = CredentialManager::read(target);
    expect("read the replacement", outcome.status == Outcome::Done && outcome.secret == "second", outcome);
    outcome = CredentialManager::write(target, std::string(3000, 'x'));
    expect("too long refused", outcome.status == Outcome::Failed && !outcome.message.empty(), outcome);
    outcome = CredentialManager::read(target);
    expect("kept after the refusal", outcome.status == Outcome::Done && outcome.secret == "second", outcome);
    outcome = CredentialManager::remove(target);
    expect("remove", outcome.status == Outcome::Done, outcome);
    outcome = CredentialManager::read(target);
    expect("absent after", outcome.status == Outcome::Absent, outcome);
    outcome = CredentialManager::remove(target);
    expect("remove again", outcome.status == Outcome::Absent, outcome);
    return ok ? 0 : 1;
}

// console-output <code page>: sets the console's output code page (when
// there is a console) and writes a line of Chinese through ConsoleOutput. To
// a console it must read right whatever the code page; redirected, it is UTF-8.
int consoleOutput(const char* codePage)
{
    SetConsoleOutputCP(UINT(std::strtoul(codePage, nullptr, 10)));
    ConsoleOutput::write("[失败] 连接数据库:密码 tavrix\n");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::string check = argc > 1 ? argv[1] : "";
    if (check == "connected" && argc == 3)
        return connected(argv[2]);
    if (check == "hidden-line" && argc == 3)
        return hiddenLine(argv[2]);
    if (check == "foreground" && argc == 2)
        return foreground();
    if (check == "replace-file" && argc == 2)
        return replaceFile();
    if (check == "single-instance" && argc == 2)
        return singleInstance();
    if (check == "hold-instance" && argc == 3)
        return holdInstance(argv[2]);
    if (check == "second-instance" && argc == 2)
        return secondInstance();
    if (check == "credentials" && argc == 3)
        return credentials(argv[2]);
    if (check == "console-output" && argc == 3)
        return consoleOutput(argv[2]);
    std::fprintf(stderr,
        "usage: platformcheck connected <0|1> | hidden-line <expected as hex> | foreground | replace-file | "
        "single-instance | hold-instance <seconds> | second-instance | credentials <secret as hex> | "
        "console-output <code page>\n");
    return 2;
}
