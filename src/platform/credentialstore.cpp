#include "platform/credentialstore.h"

#include "platform/error.h"
#include "platform/keyringlock.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

const QString service = QStringLiteral("tavrix");
const QString key = QStringLiteral("database");
// Long enough for a person to answer an unlock prompt, short enough that a
// prompt nobody sees does not freeze the program for good.
constexpr int answerTimeoutSeconds = 30;

enum class Operation { Read, Write, Delete };

// One job's outcome. The keychain thread fills it in and then releases `done`.
struct Answer
{
    QSemaphore done;
    QKeychain::Error error = QKeychain::NoError;
    QString detail;
    QString text;
};

// qtkeychain's jobs are asynchronous and are queued through one executor
// object that belongs to the thread that used it first, so every job runs on
// this one long-lived thread and its event loop; libsecret delivers its
// answers there as well. The caller blocks on a semaphore instead of running
// an event loop of its own, so none of its timers or other handlers run.
class KeychainThread
{
public:
    KeychainThread()
        : thread(new QThread)
    {
        thread->setObjectName(QStringLiteral("tavrix-keychain"));
        context.moveToThread(thread);
        thread->start();
    }

    ~KeychainThread()
    {
        thread->quit();
        // A thread that does not stop is left to the end of the process.
        if (thread->wait(QDeadlineTimer(5000)))
            delete thread;
    }

    QThread* thread;
    QObject context;
};

void startJob(Operation operation, const QString& password, const std::shared_ptr<Answer>& answer)
{
    QKeychain::Job* job = nullptr;
    switch (operation) {
    case Operation::Read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case Operation::Write: {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setTextData(password);
        job = write;
        break;
    }
    case Operation::Delete:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    job->setKey(key);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job, [answer](QKeychain::Job* finished) {
        answer->error = finished->error();
        answer->detail = finished->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
            answer->text = read->textData();
        answer->done.release();
    });
    job->start();
}

// Runs one job on the keychain thread and waits for its outcome. After a
// time-out the job keeps running there; later jobs queue behind it.
std::shared_ptr<Answer> run(Operation operation, const QString& password = QString())
{
    static KeychainThread keychain;
    auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        &keychain.context, [operation, password, answer] { startJob(operation, password, answer); },
        Qt::QueuedConnection);
    if (!answer->done.tryAcquire(1, answerTimeoutSeconds * 1000))
        throw Error(QStringLiteral("The credential store did not answer within %1 seconds. "
                                   "Unlock the keyring if it asks for its password, then try again.")
                        .arg(answerTimeoutSeconds));
    return answer;
}

} // namespace

namespace CredentialStore {

QString readPassword()
{
    const auto answer = run(Operation::Read);
    switch (answer->error) {
    case QKeychain::NoError:
        return answer->text;
    case QKeychain::EntryNotFound:
        // A lookup skips locked keyrings (and ends here when an unlock prompt
        // was dismissed): tell that apart from a password never stored.
        if (KeyringLock::anyLocked())
            throw Error(QStringLiteral("The keyring is locked, so the database password cannot be read. "
                                       "Unlock the keyring, then try again."));
        throw Error(QStringLiteral("No database password is stored. Store it with tavrix-password."));
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        throw Error(QStringLiteral("The keyring that holds the database password is locked or refused access. "
                                   "Unlock it, then try again."));
    default:
        throw Error(QStringLiteral("The credential store could not be reached (%1). "
                                   "Make sure the keyring service is running, then try again.")
                        .arg(answer->detail));
    }
}

void writePassword(const QString& password)
{
    const auto answer = run(Operation::Write, password);
    if (answer->error != QKeychain::NoError)
        throw Error(QStringLiteral("The database password could not be stored (%1). "
                                   "Make sure the keyring service is running and unlocked, then try again.")
                        .arg(answer->detail));
}

void deletePassword()
{
    const auto answer = run(Operation::Delete);
    if (answer->error != QKeychain::NoError && answer->error != QKeychain::EntryNotFound)
        throw Error(QStringLiteral("The database password could not be removed (%1). "
                                   "Make sure the keyring service is running and unlocked, then try again.")
                        .arg(answer->detail));
}

} // namespace CredentialStore
