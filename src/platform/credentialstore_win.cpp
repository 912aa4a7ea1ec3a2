#include "core/error.h"
#include "core/wording.h"
#include "platform/credentialmanager.h"
#include "platform/credentialstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <thread>

// The password is a generic credential of the current user in the Credential
// Manager, named after the service and the key, and held as UTF-8. The
// Credential Manager answers at once and has no lock of its own.

namespace {

const std::wstring target = L"tavrix/database";

QString text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Where the tool that stores the password is: beside this program.
QString passwordToolPlace()
{
    return Wording::passwordToolPlace(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
}

} // namespace

namespace CredentialStore {

Reading read(Unlock)
{
    const CredentialManager::Outcome outcome = CredentialManager::read(target);
    switch (outcome.status) {
    case CredentialManager::Outcome::Done:
        if (!outcome.secret.empty())
            return { Reading::Found, text(outcome.secret), QString() };
        [[fallthrough]]; // an empty secret is no password
    case CredentialManager::Outcome::Absent:
        return { Reading::Absent, QString(), Wording::passwordMissing() + passwordToolPlace() };
    case CredentialManager::Outcome::Failed:
        break;
    }
    return { Reading::Unreachable, QString(), Wording::credentialManagerUnreachable(text(outcome.message)) };
}

void forgetKeptItem()
{
    // Every read asks the one credential afresh.
}

void readLater(Unlock unlock, std::function<void(Reading)> done)
{
    std::thread([unlock, done = std::move(done)] { done(read(unlock)); }).detach();
}

QString readPassword()
{
    const Reading reading = read(Unlock::DontAsk);
    if (reading.status != Reading::Found)
        throw Error(reading.message);
    return reading.password;
}

void writePassword(const QString& password)
{
    const CredentialManager::Outcome outcome = CredentialManager::write(target, password.toStdString());
    if (outcome.status != CredentialManager::Outcome::Done)
        throw Error(Wording::credentialManagerWriteFailed(text(outcome.message)));
}

void deletePassword()
{
    const CredentialManager::Outcome outcome = CredentialManager::remove(target);
    if (outcome.status == CredentialManager::Outcome::Failed)
        throw Error(Wording::credentialManagerDeleteFailed(text(outcome.message)));
}

} // namespace CredentialStore
