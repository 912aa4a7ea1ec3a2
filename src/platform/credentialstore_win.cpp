#include "platform/credentialmanager.h"
#include "platform/credentialstore.h"
#include "platform/error.h"
#include "platform/wording.h"

#include <QString>

// The password is a generic credential of the current user in the Credential
// Manager, named after the service and the key, and held as UTF-8. The
// Credential Manager answers at once and has no lock of its own.

namespace {

const std::wstring target = L"tavrix/database";

QString text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

namespace CredentialStore {

QString readPassword()
{
    const CredentialManager::Outcome outcome = CredentialManager::read(target);
    switch (outcome.status) {
    case CredentialManager::Outcome::Done:
        return text(outcome.secret);
    case CredentialManager::Outcome::Absent:
        throw Error(Wording::passwordMissing());
    case CredentialManager::Outcome::Failed:
        break;
    }
    throw Error(Wording::credentialManagerUnreachable(text(outcome.message)));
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
