#include "core/error.h"
#include "core/wording.h"
#include "platform/credentialstore.h"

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
// For secret_service_prompt_at_dbus_path_sync, there since libsecret 0.7.
#define SECRET_API_SUBJECT_TO_CHANGE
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
//
// The search never unlocks (SECRET_SEARCH_UNLOCK): libsecret's asynchronous
// prompt, which that flag and secret_service_unlock_sync use, never finishes
// when the prompt is dismissed (it hands a null error to g_task_return_error,
// hence "g_task_return_error: assertion 'error != NULL' failed"), so the read
// would wait for good. unlock() below prompts through the synchronous path.
#if SECRET_CHECK_VERSION(0, 21, 2)
constexpr auto searchFlags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
#else
constexpr auto searchFlags = SecretSearchFlags(SECRET_SEARCH_ALL);
#endif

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
    CredentialStore::Unlock unlock = CredentialStore::Unlock::Ask;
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
            if (readOnce(answer, answer.unlock == CredentialStore::Unlock::Ask)
                || g_cancellable_is_cancelled(answer.cancellable))
                return;
            drop();
        }
    }

private:
    // False when the service failed; answer then says why. unlocking: a
    // locked keyring may be unlocked, through its prompt.
    bool readOnce(Answer& answer, bool unlocking)
    {
        if (readKeptItem(answer))
            return true;
        GError* error = nullptr;
        if (!m_service) {
            m_service = openService(answer.cancellable, &error);
            if (!m_service)
                return fail(answer, error);
            // A session bus that ends must not end the program with it.
            g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(m_service)), false);
        }
        const Attributes attributes(secret_attributes_build(&keychainSchema, "user", key.toUtf8().constData(), "server",
                                        service.toUtf8().constData(), nullptr),
            &g_hash_table_unref);
        // Locked items too, so a locked keyring is not mistaken for a missing
        // password.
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
            if (!takeSecret(item, answer, &error))
                return fail(answer, error);
            if (answer.outcome == Outcome::Done)
                return keep(item);
        }
        if (unlocking) {
            switch (unlock(items, answer.cancellable, &error)) {
            case Unlocked::Yes:
                // The items' Locked property may not have caught up yet: ask for the secrets.
                for (const Item& item : items) {
                    if (!takeSecret(item, answer, &error))
                        return fail(answer, error);
                    if (answer.outcome == Outcome::Done)
                        return keep(item);
                }
                break;
            case Unlocked::Failed:
                return fail(answer, error);
            case Unlocked::No:
                break;
            }
        }
        // Unlocking was refused, or no prompt could be shown.
        answer.outcome = Outcome::Locked;
        return true;
    }

    // The secret of the item the last read found, asked of that item alone:
    // one exchange with the service instead of the nine of a search (its
    // item proxies subscribe to signals and unsubscribe again), which wake
    // this thread and the bus's. An item that is gone (the password deleted)
    // or locked fails, and the read then searches afresh; a password stored
    // anew replaces the secret of the same item.
    bool readKeptItem(Answer& answer)
    {
        if (!m_item)
            return false;
        GError* error = nullptr;
        if (secret_item_load_secret_sync(m_item.get(), answer.cancellable, &error) && secretInto(m_item.get(), answer))
            return true;
        if (error)
            g_error_free(error);
        m_item.reset();
        return false;
    }

    bool keep(const Item& item)
    {
        m_item.reset(SECRET_ITEM(g_object_ref(item.get())));
        return true;
    }

    // The item's secret into answer (outcome Done); nothing when it has none
    // to give (locked again in between). False when the service failed.
    static bool takeSecret(const Item& item, Answer& answer, GError** error)
    {
        if (secretInto(item.get(), answer))
            return true;
        if (!secret_item_load_secret_sync(item.get(), answer.cancellable, error))
            return false;
        secretInto(item.get(), answer);
        return true;
    }

    // The secret the item holds into answer (outcome Done); false when it
    // holds none.
    static bool secretInto(SecretItem* item, Answer& answer)
    {
        Value value(secret_item_get_secret(item), &secret_value_unref);
        if (!value)
            return false;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        answer.text = QString::fromUtf8(bytes, qsizetype(length));
        answer.outcome = Outcome::Done;
        return true;
    }

    enum class Unlocked { Yes, No, Failed };

    // Asks the service to unlock the keyrings that hold the items, and waits
    // for the answer to its prompt when it shows one. A dismissed prompt, or
    // one that could not be shown, is No.
    Unlocked unlock(const std::vector<Item>& items, GCancellable* cancellable, GError** error)
    {
        GVariantBuilder paths;
        g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
        for (const Item& item : items)
            g_variant_builder_add(&paths, "o", g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get())));
        GVariant* reply = g_dbus_proxy_call_sync(G_DBUS_PROXY(m_service), "Unlock", g_variant_new("(ao)", &paths),
            G_DBUS_CALL_FLAGS_NONE, -1, cancellable, error);
        if (!reply)
            return Unlocked::Failed;
        GVariant* unlocked = nullptr;
        const gchar* prompt = nullptr;
        g_variant_get(reply, "(@ao&o)", &unlocked, &prompt);
        const bool some = g_variant_n_children(unlocked) > 0;
        g_variant_unref(unlocked);
        if (some || g_strcmp0(prompt, "/") == 0) {
            g_variant_unref(reply);
            return some ? Unlocked::Yes : Unlocked::No;
        }
        GVariant* result
            = secret_service_prompt_at_dbus_path_sync(m_service, prompt, cancellable, G_VARIANT_TYPE("ao"), error);
        g_variant_unref(reply);
        if (!result)
            return *error ? Unlocked::Failed : Unlocked::No;
        const bool done = g_variant_n_children(result) > 0;
        g_variant_unref(result);
        return done ? Unlocked::Yes : Unlocked::No;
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

    // What secret_service_open_sync does, but deaf to the service's signals:
    // libsecret's handler of them assumes the connection still holds the
    // service's "Collections", which it loses while the daemon is away and
    // started again (and then logs "g_variant_unref: assertion 'value !=
    // NULL' failed"). Nothing here needs them: a read asks afresh.
    static SecretService* openService(GCancellable* cancellable, GError** error)
    {
        const QByteArray name = qEnvironmentVariableIsSet("SECRET_SERVICE_BUS_NAME")
            ? qgetenv("SECRET_SERVICE_BUS_NAME")
            : QByteArray("org.freedesktop.secrets");
        return SECRET_SERVICE(g_initable_new(SECRET_TYPE_SERVICE, cancellable, error, "g-flags",
            G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS, "g-name", name.constData(), "g-bus-type", G_BUS_TYPE_SESSION,
            "g-object-path", "/org/freedesktop/secrets", "g-interface-name", "org.freedesktop.Secret.Service", "flags",
            SECRET_SERVICE_OPEN_SESSION, nullptr));
    }

    void drop()
    {
        m_item.reset();
        if (m_service)
            g_object_unref(m_service);
        m_service = nullptr;
    }

    SecretService* m_service = nullptr;
    Item m_item; // the item the last read took the password from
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
        // qtkeychain goes through libsecret's shared connection, which would
        // stay and listen to the service's signals (see openService).
        secret_service_disconnect();
        answer->done.release();
    });
    job->start();
}

KeychainThread& keychain()
{
    static KeychainThread thread;
    return thread;
}

// Runs one request on the keychain thread and waits for its outcome, at most
// answerTimeoutSeconds when bounded. After a time-out the request is
// cancelled; later requests queue behind it until it has ended.
std::shared_ptr<Answer> run(Operation operation, bool bounded, const QString& password = QString(),
    CredentialStore::Unlock unlock = CredentialStore::Unlock::Ask)
{
    KeychainThread& thread = keychain();
    auto answer = std::make_shared<Answer>();
    answer->unlock = unlock;
    QMetaObject::invokeMethod(
        &thread.context,
        [&thread, operation, password, answer] {
            if (operation != Operation::Read)
                return startJob(operation, password, answer);
            thread.reader.read(*answer);
            answer->done.release();
        },
        Qt::QueuedConnection);
    if (!bounded) {
        answer->done.acquire();
        return answer;
    }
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
    return run(Operation::Read, true, QString(), CredentialStore::Unlock::DontAsk)->outcome
        == Outcome::NoDefaultKeyring;
}

CredentialStore::Reading readingOf(const Answer& answer)
{
    using CredentialStore::Reading;
    switch (answer.outcome) {
    case Outcome::Done:
        return { Reading::Found, answer.text, QString() };
    case Outcome::Absent:
        return { Reading::Absent, QString(), Wording::passwordMissing() };
    case Outcome::NoDefaultKeyring:
        return { Reading::Absent, QString(), Wording::noDefaultKeyring() };
    case Outcome::Locked:
        return { Reading::Locked, QString(), Wording::keyringLocked() };
    case Outcome::Denied:
        return { Reading::Locked, QString(), Wording::keyringDenied() };
    case Outcome::Failed:
        break;
    }
    return { Reading::Unreachable, QString(), Wording::keyringUnreachable(answer.detail) };
}

} // namespace

namespace CredentialStore {

Reading read(Unlock unlock)
{
    return readingOf(*run(Operation::Read, false, QString(), unlock));
}

void readLater(Unlock unlock, std::function<void(Reading)> done)
{
    KeychainThread& thread = keychain();
    QMetaObject::invokeMethod(
        &thread.context,
        [&thread, unlock, done = std::move(done)] {
            Answer answer;
            answer.unlock = unlock;
            thread.reader.read(answer);
            done(readingOf(answer));
        },
        Qt::QueuedConnection);
}

QString readPassword()
{
    const Reading reading = readingOf(*run(Operation::Read, true));
    if (reading.status != Reading::Found)
        throw Error(reading.message);
    return reading.password;
}

void writePassword(const QString& password)
{
    const auto answer = run(Operation::Write, true, password);
    if (answer->outcome == Outcome::Done)
        return;
    if (lacksDefaultKeyring())
        throw Error(Wording::noDefaultKeyring());
    throw Error(Wording::keyringWriteFailed(answer->detail));
}

void deletePassword()
{
    const auto answer = run(Operation::Delete, true);
    if (answer->outcome != Outcome::Done && answer->outcome != Outcome::Absent)
        throw Error(Wording::keyringDeleteFailed(answer->detail));
}

} // namespace CredentialStore
