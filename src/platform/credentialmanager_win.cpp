#include "platform/credentialmanager.h"

#include <windows.h>
// wincred.h needs the types windows.h declares.
#include <wincred.h>

namespace {

using CredentialManager::Outcome;

std::string utf8(const wchar_t* text, int length)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// The system's text for an error code, without its line end.
std::string systemMessage(DWORD error)
{
    wchar_t* buffer = nullptr;
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? utf8(buffer, int(length)) : "error " + std::to_string(error);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

Outcome failure(DWORD error)
{
    if (error == ERROR_NOT_FOUND)
        return { Outcome::Absent, {}, {} };
    return { Outcome::Failed, {}, systemMessage(error) };
}

} // namespace

namespace CredentialManager {

Outcome read(const std::wstring& target)
{
    CREDENTIALW* credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return failure(GetLastError());
    Outcome outcome { Outcome::Done,
        std::string(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize), {} };
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return outcome;
}

Outcome write(const std::wstring& target, const std::string& secret)
{
    if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE)
        return { Outcome::Failed, {},
            "it is longer than the " + std::to_string(CRED_MAX_CREDENTIAL_BLOB_SIZE) + " bytes a credential holds" };
    std::string blob = secret; // CredWriteW takes a non-const pointer
    CREDENTIALW credential {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t*>(target.c_str());
    credential.CredentialBlobSize = DWORD(blob.size());
    credential.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
    // This user on this machine; a roaming profile does not carry it along.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool written = CredWriteW(&credential, 0);
    const DWORD error = GetLastError();
    SecureZeroMemory(blob.data(), blob.size());
    return written ? Outcome { Outcome::Done, {}, {} } : failure(error);
}

Outcome remove(const std::wstring& target)
{
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0))
        return failure(GetLastError());
    return { Outcome::Done, {}, {} };
}

} // namespace CredentialManager
