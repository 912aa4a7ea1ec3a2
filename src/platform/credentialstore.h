#pragma once

#include <QString>

// The database password in the operating system's credential store, service
// "tavrix", key "database": the Secret Service on Linux
// (credentialstore_unix.cpp), the Credential Manager on Windows
// (credentialstore_win.cpp). Never written to a file, shown or logged, and
// read afresh by every call.
//
// Every call blocks the calling thread until the store answers, at most 30 s
// (a read's one retry through a re-opened keyring connection included),
// without running its event loop: no timer or other handler of the caller's
// thread runs in the meantime.
namespace CredentialStore {

// Throws Error with a message that says what to do when there is no password,
// the keyring is locked, there is no keyring to hold one, or there is no
// credential service.
QString readPassword();
// Stores or replaces the password. Throws Error when the store refuses it.
void writePassword(const QString& password);
// Removes the password; removing a password that is not there succeeds.
void deletePassword();

} // namespace CredentialStore
