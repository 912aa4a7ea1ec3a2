#include "platform/credentialmanager.h"
#include "platform/credentialstore.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QDir>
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

// Where the tool that stores the password is: beside this program.
QString passwordToolPlace()
{
    return QStringLiteral("\n（tavrix-password.exe 在 %1 中，请在命令提示符中运行它。）")
        .arg(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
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
        throw Error(
            QStringLiteral("No database password is stored. Store it with tavrix-password.") + passwordToolPlace());
    case CredentialManager::Outcome::Failed:
        break;
    }
    throw Error(QStringLiteral("The credential store could not be reached (%1). "
                               "Make sure the Credential Manager service is running, then try again.")
                    .arg(text(outcome.message)));
}

void writePassword(const QString& password)
{
    const CredentialManager::Outcome outcome = CredentialManager::write(target, password.toStdString());
    if (outcome.status != CredentialManager::Outcome::Done)
        throw Error(QStringLiteral("The database password could not be stored (%1).").arg(text(outcome.message)));
}

void deletePassword()
{
    const CredentialManager::Outcome outcome = CredentialManager::remove(target);
    if (outcome.status == CredentialManager::Outcome::Failed)
        throw Error(QStringLiteral("The database password could not be removed (%1).").arg(text(outcome.message)));
}

} // namespace CredentialStore
