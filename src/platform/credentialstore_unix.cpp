#include "platform/credentialstore.h"
#include "platform/error.h"
#include "platform/wording.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <memory>
#include <qt6keychain/keychain.h>
#include <vector>

// GLib's headers name a struct member "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

const QString service = QStringLiteral("tavrix");
const QString key = QStringLiteral("database");
// Long enough for a person to answer an unlock prompt, short enough that a
// prompt nobody sees does not freeze the program for good.
constexpr int answerTimeoutSeconds = 30;

// The item qtkeychain writes (service in "server", key in "user"), which the
// reads below find with the same attributes; its schema name is not matched.
const SecretSchema keychainSchema = {
    "org.qt.keychain",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        { "user", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { "server", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { "type", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// libsecret before 0.21.2 never frees the reply of Service.GetSecrets, which
// secret_password_lookup and SECRET_SEARCH_LOAD_SECRETS use: about 1.25 KiB per
// read, some 40 MB a day at a 3 s poll. Item.GetSecret on the found item does
// not leak. 0.21.2 fixed it ("secret-paths: Make sure to unref GVariant"), and
// from there the search loads the secret itself again.
#if SECRET_CHECK_VERSION(0, 21, 2)
constexpr auto searchFlags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
#else
constexpr auto searchFlags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
#endif

const QString lockedMessage = Wording::keyringLocked();
const QString noDefaultKeyringMessage = Wording::noDefaultKeyring();

enum class Operation { Read, Write, Delete };
enum class Outcome { Done, Absent, Locked, NoDefaultKeyring, Denied, Failed };

// One request's outcome. The keychain thread fills it in and then releases
// `done`; the caller cancels `cancellable` when it stops waiting.
struct Answer
{
    Answer()
        : cancellable(g_cancellable_new())
    {
    }
    ~Answer() { g_object_unref(cancellable); }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    QSemaphore done;
    GCancellable* cancellable;
    Outcome outcome = Outcome::Failed;
    QString detail;
    QString text;
};

template <typename T>
struct GObjectUnref
{
    void operator()(T* object) const { g_object_unref(object); }
};
using Item = std::unique_ptr<SecretItem, GObjectUnref<SecretItem>>;
using Value = std::unique_ptr<SecretValue, decltype(&secret_value_unref)>;
using Attributes = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

QString takeMessage(GError* error)
{
    const QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

// The Secret Service as the keychain thread holds it between reads: one
// connection with its encrypted session, opened by the first read and opened
// again when a read through it fails (the daemon restarted, the session gone).
//
// The item proxies a search creates queue idle tasks in the thread's default
// GLib main context; Qt's GLib event dispatcher on the keychain thread runs
// them between requests. Without that, memory grows about 1 MB per 1 000 reads.
class SecretReader
{
public:
    SecretReader() = default;
    SecretReader(const SecretReader&) = delete;
    SecretReader& operator=(const SecretReader&) = delete;
    ~SecretReader() { drop(); }

    void read(Answer& answer)
    {
        // A keyring that went away and came back fails the first attempt
        // through the old connection; the second goes through a new one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (readOnce(answer) || g_cancellable_is_cancelled(answer.cancellable))
                return;
            drop();
        }
    }

private:
    // False when the service failed; answer then says why.
    bool readOnce(Answer& answer)
    {
        GError* error = nullptr;
        if (!m_service) {
            m_service = secret_service_open_sync(
                SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, answer.cancellable, &error);
            if (!m_service)
                return fail(answer, error);
            // A session bus that ends must not end the program with it.
            g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(m_service)), false);
        }
        const Attributes attributes(secret_attributes_build(&keychainSchema, "user", key.toUtf8().constData(), "server",
                                        service.toUtf8().constData(), nullptr),
            &g_hash_table_unref);
        // Locked items too, so a locked keyring is not mistaken for a missing
        // password; SECRET_SEARCH_UNLOCK asks to unlock them first.
        GList* found = secret_service_search_sync(
            m_service, &keychainSchema, attributes.get(), searchFlags, answer.cancellable, &error);
        if (error)
            return fail(answer, error);
        std::vector<Item> items;
        for (GList* each = found; each; each = each->next)
            items.emplace_back(SECRET_ITEM(each->data));
        g_list_free(found);

        if (items.empty()) {
            answer.outcome = hasDefaultKeyring(answer.cancellable) ? Outcome::Absent : Outcome::NoDefaultKeyring;
            return true;
        }
        for (const Item& item : items) {
            if (secret_item_get_locked(item.get()))
                continue;
            Value value(secret_item_get_secret(item.get()), &secret_value_unref);
            if (!value) {
                if (!secret_item_load_secret_sync(item.get(), answer.cancellable, &error))
                    return fail(answer, error);
                value.reset(secret_item_get_secret(item.get()));
            }
            if (!value)
                continue; // locked again in between
            gsize length = 0;
            const gchar* bytes = secret_value_get(value.get(), &length);
            answer.text = QString::fromUtf8(bytes, qsizetype(length));
            answer.outcome = Outcome::Done;
            return true;
        }
        // Unlocking was refused, or no prompt could be shown.
        answer.outcome = Outcome::Locked;
        return true;
    }

    // Whether the service has a default keyring (the "default" alias), where
    // a password is stored. A fresh account may have none.
    bool hasDefaultKeyring(GCancellable* cancellable)
    {
        GError* error = nullptr;
        SecretCollection* collection = secret_collection_for_alias_sync(
            m_service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error);
        if (error) {
            g_error_free(error);
            return true; // unknown: say what is sure, that no password was found
        }
        if (!collection)
            return false;
        g_object_unref(collection);
        return true;
    }

    static bool fail(Answer& answer, GError* error)
    {
        answer.outcome = Outcome::Failed;
        answer.detail = takeMessage(error);
        return false;
    }

    void drop()
    {
        if (m_service)
            g_object_unref(m_service);
        m_service = nullptr;
    }

    SecretService* m_service = nullptr;
};

// Every request runs on this one long-lived thread and its event loop:
// qtkeychain's jobs are queued through one executor object that belongs to the
// thread that used it first, libsecret delivers its answers there, and the
// reader keeps its connection there. The caller blocks on a semaphore instead
// of running an event loop of its own, so none of its timers or other
// handlers run.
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
    SecretReader reader; // used on the thread only
};

Outcome outcomeOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return Outcome::Done;
    case QKeychain::EntryNotFound:
        return Outcome::Absent;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return Outcome::Denied;
    default:
        return Outcome::Failed;
    }
}

// Writes and deletes go through qtkeychain, which stores the item the reader finds.
void startJob(Operation operation, const QString& password, const std::shared_ptr<Answer>& answer)
{
    QKeychain::Job* job = nullptr;
    if (operation == Operation::Write) {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setTextData(password);
        job = write;
    } else {
        job = new QKeychain::DeletePasswordJob(service);
    }
    job->setKey(key);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job, [answer](QKeychain::Job* finished) {
        answer->outcome = outcomeOf(finished->error());
        answer->detail = finished->errorString();
        answer->done.release();
    });
    job->start();
}

KeychainThread& keychain()
{
    static KeychainThread thread;
    return thread;
}

// Runs one request on the keychain thread and waits for its outcome. After a
// time-out the request is cancelled; later requests queue behind it until it
// has ended.
std::shared_ptr<Answer> run(Operation operation, const QString& password = QString())
{
    KeychainThread& thread = keychain();
    auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        &thread.context,
        [&thread, operation, password, answer] {
            if (operation != Operation::Read)
                return startJob(operation, password, answer);
            thread.reader.read(*answer);
            answer->done.release();
        },
        Qt::QueuedConnection);
    if (!answer->done.tryAcquire(1, answerTimeoutSeconds * 1000)) {
        g_cancellable_cancel(answer->cancellable);
        throw Error(Wording::keyringSilent(answerTimeoutSeconds));
    }
    return answer;
}

// Whether a failed write or delete failed for want of a default keyring.
bool lacksDefaultKeyring()
{
    // A read tells, without a prompt or a change: it looks at the alias only
    // when nothing was found, and nothing is found without a default keyring.
    return run(Operation::Read)->outcome == Outcome::NoDefaultKeyring;
}

} // namespace

namespace CredentialStore {

QString readPassword()
{
    const auto answer = run(Operation::Read);
    switch (answer->outcome) {
    case Outcome::Done:
        return answer->text;
    case Outcome::Absent:
        throw Error(Wording::passwordMissing());
    case Outcome::Locked:
        throw Error(lockedMessage);
    case Outcome::NoDefaultKeyring:
        throw Error(noDefaultKeyringMessage);
    case Outcome::Denied:
        throw Error(Wording::keyringDenied());
    case Outcome::Failed:
        break;
    }
    throw Error(Wording::keyringUnreachable(answer->detail));
}

void writePassword(const QString& password)
{
    const auto answer = run(Operation::Write, password);
    if (answer->outcome == Outcome::Done)
        return;
    if (lacksDefaultKeyring())
        throw Error(noDefaultKeyringMessage);
    throw Error(Wording::keyringWriteFailed(answer->detail));
}

void deletePassword()
{
    const auto answer = run(Operation::Delete);
    if (answer->outcome != Outcome::Done && answer->outcome != Outcome::Absent)
        throw Error(Wording::keyringDeleteFailed(answer->detail));
}

} // namespace CredentialStore
