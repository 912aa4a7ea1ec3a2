#pragma once

#include <QString>
#include <functional>

// The database password in the operating system's credential store, service
// "tavrix", key "database": the Secret Service on Linux
// (credentialstore_unix.cpp), the Credential Manager on Windows
// (credentialstore_win.cpp). Never written to a file, shown or logged.
//
// On Linux a store leaves one item with the password's attributes; were there
// several (another tool's), a read takes the newest that holds a password.
// A read asks the item the last read found, unless it is gone, locked or
// empty, or forgetKeptItem was called since: then it searches afresh. An
// empty stored password counts as none. Where no daemon offers the Secret
// Service, kwalletd5 is started through D-Bus when it is installed.
//
// Every call but readLater blocks the calling thread until the store answers,
// without running its event loop: no timer or other handler of the caller's
// thread runs in the meantime. readPassword, writePassword and deletePassword
// wait at most 30 s (a read's one retry through a re-opened keyring connection
// included, and an unlock prompt they showed is dismissed then); read waits
// as long as the store takes. A window's thread uses
// readLater (see monitor/passwordsource.h).
namespace CredentialStore {

// Whether a read may ask the user to unlock a locked keyring (a prompt the
// keyring shows). The Credential Manager has no lock and ignores it.
enum class Unlock { Ask, DontAsk };

// What a read found. message is what readPassword would throw, for the user.
struct Reading
{
    enum Status {
        Found, // password holds the stored password
        Absent, // the store answered that it holds none (or has no keyring to hold one)
        Locked, // the keyring is locked or refused access, and was not unlocked
        Unreachable, // the store did not answer or failed
    };
    Status status = Unreachable;
    QString password;
    QString message;
};

// Reads the password. A locked keyring is unlocked first when unlock says so,
// and the call then waits for the user's answer to the keyring's prompt
// (dismissing it gives Locked); every other exchange with the store has the
// bound of its transport (25 s on the session bus). Never throws.
Reading read(Unlock unlock);
// Starts the same read and returns at once. done runs with what it found on
// another thread, which it must not block: on Linux the store's one thread, where reads queue behind one
// another; on Windows a detached thread per read, so two reads may answer in
// either order.
void readLater(Unlock unlock, std::function<void(Reading)> done);
// Throws Error with a message that says what to do when there is no password,
// the keyring is locked, there is no keyring to hold one, or there is no
// credential service. Asks to unlock a locked keyring.
QString readPassword();
// Stores or replaces the password, removing any other item that holds one.
// Throws Error when the store refuses it.
void writePassword(const QString& password);
// The next read searches afresh instead of asking the item the last read
// found: after a refused login, the password may have changed in another item.
void forgetKeptItem();
// Removes the password (every item that holds one); removing a password that is not there succeeds.
void deletePassword();

} // namespace CredentialStore
