#pragma once

#include <QString>

// The database password in the operating system's credential store (Secret
// Service on Linux, Credential Manager on Windows), service "tavrix", key
// "database". Never written to a file, shown or logged.
//
// Every call blocks the calling thread until the store answers (at most 30 s;
// a read that finds no password then asks whether a keyring is locked, up to
// 5 s more per D-Bus call) without running its event loop: no timer or other
// handler of the caller's thread runs in the meantime.
namespace CredentialStore {

// Throws Error with a message that says what to do when there is no password,
// the keyring is locked or there is no credential service.
QString readPassword();
// Stores or replaces the password. Throws Error when the store refuses it.
void writePassword(const QString& password);
// Removes the password; removing a password that is not there succeeds.
void deletePassword();

} // namespace CredentialStore
