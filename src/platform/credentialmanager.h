#pragma once

#include <string>

// The current user's generic credentials in the Windows Credential Manager,
// without Qt (credentialmanager_win.cpp), so that tests can run it under Wine
// on its own. credentialstore_win.cpp builds the password store on it.
namespace CredentialManager {

struct Outcome
{
    enum Status { Done, Absent, Failed };
    Status status = Failed;
    std::string secret; // read: the stored bytes
    std::string message; // Failed: the system's text for the error, UTF-8
};

// The secret stored under target; Absent when there is none.
Outcome read(const std::wstring& target);
// Stores or replaces the secret under target, kept on this machine for this user.
Outcome write(const std::wstring& target, const std::string& secret);
// Removes the credential; Absent when there was none.
Outcome remove(const std::wstring& target);

} // namespace CredentialManager
