#pragma once

#include <QString>

// The database password in the operating system's credential store (Secret
// Service on Linux, Credential Manager on Windows), service "tavrix".
// Never written to a file, shown or logged.
namespace CredentialStore {

// Throws Error with a message that says what to do when there is no password,
// the keyring is locked or there is no credential service.
QString readPassword();
void writePassword(const QString& password);
void deletePassword();

} // namespace CredentialStore
