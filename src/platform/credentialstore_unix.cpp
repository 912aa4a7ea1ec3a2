#include "core/error.h"
#include "core/wording.h"
#include "platform/credentialstore.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

// GLib's headers name a struct member "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
// For secret_service_prompt_at_dbus_path_sync, there since libsecret 0.7.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

const QByteArray service = QByteArrayLiteral("tavrix");
const QByteArray key = QByteArrayLiteral("database");
// Long enough for a person to answer an unlock prompt, short enough that a
// prompt nobody sees does not freeze the program for good.
constexpr int answerTimeoutSeconds = 30;
// How long a KWallet daemon that was just started may take to offer the
// Secret Service.
constexpr int kwalletStartMs = 10000;

// The password's item: service in "server", key in "user", "type"
// "plaintext". Stores keep the schema name the items always had, so an
// existing item is replaced in place; searches ignore it, so an item another
// tool stored with the same attributes is found too.
const SecretSchema passwordSchema = {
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

enum class Operation { Read, Write, Delete, Forget };
enum class Outcome { Done, Absent, Locked, NoDefaultKeyring, Denied, Failed };

// One request and its outcome. The keychain thread fills it in and then
// releases `done`; the caller cancels `cancellable` when it stops waiting.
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
    Operation operation = Operation::Read;
    CredentialStore::Unlock unlock = CredentialStore::Unlock::Ask;
    QString password; // to write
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
using Collection = std::unique_ptr<SecretCollection, GObjectUnref<SecretCollection>>;
using Value = std::unique_ptr<SecretValue, decltype(&secret_value_unref)>;
using Attributes = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

QString takeMessage(GError* error)
{
    const QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

const char* pathOf(gpointer proxy)
{
    return g_dbus_proxy_get_object_path(G_DBUS_PROXY(proxy));
}

// Newest first: the item changed last, then the one made last (the service
// numbers its items in order), so every reader takes the same one.
bool newer(const Item& a, const Item& b)
{
    const auto rank = [](const Item& item) {
        const QByteArray path = pathOf(item.get());
        return std::make_tuple(
            secret_item_get_modified(item.get()), secret_item_get_created(item.get()), path.size(), path);
    };
    return rank(a) > rank(b);
}

// The bus name of the Secret Service; tests may name another.
QByteArray serviceName()
{
    return qEnvironmentVariableIsSet("SECRET_SERVICE_BUS_NAME") ? qgetenv("SECRET_SERVICE_BUS_NAME")
                                                                : QByteArray("org.freedesktop.secrets");
}

// The Secret Service as the keychain thread holds it between requests: one
// connection with its encrypted session, opened by the first request and
// opened again when a request through it fails (the daemon restarted, the
// session gone).
//
// The item proxies a search creates queue idle tasks in the thread's default
// GLib main context; Qt's GLib event dispatcher on the keychain thread runs
// them between requests. Without that, memory grows about 1 MB per 1 000 reads.
class SecretStore
{
public:
    SecretStore() = default;
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;
    ~SecretStore() { drop(); }

    void serve(Answer& answer)
    {
        if (answer.operation == Operation::Forget) {
            m_item.reset();
            answer.outcome = Outcome::Done;
            return;
        }
        // A keyring that went away and came back fails the first attempt
        // through the old connection; the second goes through a new one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (serveOnce(answer) || g_cancellable_is_cancelled(answer.cancellable))
                return;
            drop();
        }
    }

private:
    // False when the service failed; answer then says why.
    bool serveOnce(Answer& answer)
    {
        switch (answer.operation) {
        case Operation::Read:
            return readKeptItem(answer) || read(answer, answer.unlock == CredentialStore::Unlock::Ask);
        case Operation::Write:
            return write(answer);
        case Operation::Delete:
            return remove(answer);
        case Operation::Forget:
            break;
        }
        return true;
    }

    // The newest item that holds a password; an item with an empty secret
    // holds none. unlocking: a locked keyring may be unlocked, through its
    // prompt.
    bool read(Answer& answer, bool unlocking)
    {
        std::vector<Item> items;
        if (!search(answer, items))
            return false;
        if (items.empty()) {
            answer.outcome = hasDefaultKeyring(answer.cancellable) ? Outcome::Absent : Outcome::NoDefaultKeyring;
            return true;
        }
        GError* error = nullptr;
        bool locked = false;
        for (const Item& item : items) {
            if (secret_item_get_locked(item.get())) {
                locked = true;
                continue;
            }
            if (!takeSecret(item, answer, &error))
                return fail(answer, error);
            if (answer.outcome == Outcome::Done)
                return keep(item);
        }
        if (!locked) {
            answer.outcome = Outcome::Absent; // only empty secrets
            return true;
        }
        if (unlocking) {
            switch (unlock(items, nullptr, answer.cancellable, &error)) {
            case Unlocked::Yes:
                // The items' Locked property may not have caught up yet: ask for the secrets.
                for (const Item& item : items) {
                    if (!takeSecret(item, answer, &error))
                        return fail(answer, error);
                    if (answer.outcome == Outcome::Done)
                        return keep(item);
                }
                answer.outcome = Outcome::Absent;
                return true;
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

    // Stores the password in the default keyring, replacing the item there,
    // and removes every other item with the same attributes: one item
    // remains, and no reader can find an older password.
    bool write(Answer& answer)
    {
        m_item.reset();
        std::vector<Item> items;
        if (!search(answer, items))
            return false;
        GError* error = nullptr;
        Collection collection(secret_collection_for_alias_sync(
            m_service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, answer.cancellable, &error));
        if (error)
            return fail(answer, error);
        if (!collection) {
            answer.outcome = Outcome::NoDefaultKeyring;
            return true;
        }
        switch (unlock(items, collection.get(), answer.cancellable, &error)) {
        case Unlocked::Yes:
            break;
        case Unlocked::Failed:
            return fail(answer, error);
        case Unlocked::No:
            answer.outcome = Outcome::Denied;
            return true;
        }
        const QByteArray text = answer.password.toUtf8();
        const Value value(secret_value_new(text.constData(), text.size(), "text/plain"), &secret_value_unref);
        const Attributes attributes(secret_attributes_build(&passwordSchema, "user", key.constData(), "server",
                                        service.constData(), "type", "plaintext", nullptr),
            &g_hash_table_unref);
        const Item stored(secret_item_create_sync(collection.get(), &passwordSchema, attributes.get(),
            service.constData(), value.get(), SECRET_ITEM_CREATE_REPLACE, answer.cancellable, &error));
        if (!stored)
            return fail(answer, error);
        for (const Item& item : items) {
            if (g_strcmp0(pathOf(item.get()), pathOf(stored.get())) != 0
                && !secret_item_delete_sync(item.get(), answer.cancellable, &error))
                return fail(answer, error);
        }
        answer.outcome = Outcome::Done;
        return keep(stored);
    }

    // Removes every item with the password's attributes.
    bool remove(Answer& answer)
    {
        m_item.reset();
        std::vector<Item> items;
        if (!search(answer, items))
            return false;
        if (items.empty()) {
            answer.outcome = Outcome::Absent;
            return true;
        }
        GError* error = nullptr;
        switch (unlock(items, nullptr, answer.cancellable, &error)) {
        case Unlocked::Yes:
            break;
        case Unlocked::Failed:
            return fail(answer, error);
        case Unlocked::No:
            answer.outcome = Outcome::Denied;
            return true;
        }
        for (const Item& item : items) {
            if (!secret_item_delete_sync(item.get(), answer.cancellable, &error))
                return fail(answer, error);
        }
        answer.outcome = Outcome::Done;
        return true;
    }

    // Every item with the password's attributes, whatever its schema, locked
    // ones too (so a locked keyring is not mistaken for a missing password),
    // newest first. False when the service failed.
    bool search(Answer& answer, std::vector<Item>& items)
    {
        if (!open(answer))
            return false;
        const Attributes attributes(
            secret_attributes_build(&passwordSchema, "user", key.constData(), "server", service.constData(), nullptr),
            &g_hash_table_unref);
        GError* error = nullptr;
        GList* found = secret_service_search_sync(
            m_service, &passwordSchema, attributes.get(), searchFlags, answer.cancellable, &error);
        if (error)
            return fail(answer, error);
        for (GList* each = found; each; each = each->next)
            items.emplace_back(SECRET_ITEM(each->data));
        g_list_free(found);
        std::sort(items.begin(), items.end(), newer);
        return true;
    }

    // The secret of the item the last read found, asked of that item alone:
    // one exchange with the service instead of the nine of a search (its
    // item proxies subscribe to signals and unsubscribe again), which wake
    // this thread and the bus's. An item that is gone (the password deleted),
    // locked or empty fails, and the read then searches afresh, as it does
    // after forgetKeptItem.
    bool readKeptItem(Answer& answer)
    {
        if (!m_item)
            return false;
        GError* error = nullptr;
        if (secret_item_load_secret_sync(m_item.get(), answer.cancellable, &error)) {
            takeLoadedSecret(m_item.get(), answer);
            if (answer.outcome == Outcome::Done)
                return true;
        }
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

    // The item's secret into answer (outcome Done) when it holds one that is
    // not empty. False when the service failed.
    static bool takeSecret(const Item& item, Answer& answer, GError** error)
    {
        if (takeLoadedSecret(item.get(), answer))
            return true;
        if (!secret_item_load_secret_sync(item.get(), answer.cancellable, error))
            return false;
        takeLoadedSecret(item.get(), answer);
        return true;
    }

    // Whether the item has its secret loaded; a secret that is not empty goes
    // into answer (outcome Done).
    static bool takeLoadedSecret(SecretItem* item, Answer& answer)
    {
        const Value value(secret_item_get_secret(item), &secret_value_unref);
        if (!value)
            return false;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        if (length > 0) {
            answer.text = QString::fromUtf8(bytes, qsizetype(length));
            answer.outcome = Outcome::Done;
        }
        return true;
    }

    enum class Unlocked { Yes, No, Failed };

    // Asks the service to unlock the keyrings that hold the locked ones of
    // items and collection (null: none), and waits for the answer to its
    // prompt when it shows one. Nothing locked is Yes; a dismissed prompt,
    // or one that could not be shown, is No.
    Unlocked unlock(
        const std::vector<Item>& items, SecretCollection* collection, GCancellable* cancellable, GError** error)
    {
        GVariantBuilder paths;
        g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
        bool locked = false;
        if (collection && secret_collection_get_locked(collection)) {
            g_variant_builder_add(&paths, "o", pathOf(collection));
            locked = true;
        }
        for (const Item& item : items) {
            if (secret_item_get_locked(item.get())) {
                g_variant_builder_add(&paths, "o", pathOf(item.get()));
                locked = true;
            }
        }
        if (!locked) {
            g_variant_builder_clear(&paths);
            return Unlocked::Yes;
        }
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

    // Opens the connection unless it is open. Where no daemon offers the
    // Secret Service, a KWallet daemon that D-Bus can start is started: it
    // offers the Secret Service itself once it runs, but D-Bus starts it
    // only by its own name.
    bool open(Answer& answer)
    {
        if (m_service)
            return true;
        GError* error = nullptr;
        m_service = openService(answer.cancellable, &error);
        if (!m_service && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
            && startKWallet(answer.cancellable)) {
            g_clear_error(&error);
            m_service = openService(answer.cancellable, &error);
        }
        if (!m_service)
            return fail(answer, error);
        // A session bus that ends must not end the program with it.
        g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(m_service)), false);
        return true;
    }

    // Starts kwalletd5 through D-Bus and waits until the Secret Service's
    // name has an owner; false when it cannot be started or does not offer
    // the service in time.
    static bool startKWallet(GCancellable* cancellable)
    {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, nullptr);
        if (!bus)
            return false;
        const auto call = [&](const char* method, GVariant* arguments, const char* replyType) {
            return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", method, arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, -1,
                cancellable, nullptr);
        };
        gboolean offered = false;
        if (GVariant* started = call("StartServiceByName", g_variant_new("(su)", "org.kde.kwalletd5", 0u), "(u)")) {
            g_variant_unref(started);
            const QByteArray name = serviceName();
            const QDeadlineTimer deadline(kwalletStartMs);
            while (!offered && !deadline.hasExpired() && !g_cancellable_is_cancelled(cancellable)) {
                GVariant* owned = call("NameHasOwner", g_variant_new("(s)", name.constData()), "(b)");
                if (owned) {
                    g_variant_get(owned, "(b)", &offered);
                    g_variant_unref(owned);
                }
                if (!offered)
                    QThread::msleep(100);
            }
        }
        g_object_unref(bus);
        return offered != 0;
    }

    // What secret_service_open_sync does, but deaf to the service's signals:
    // libsecret's handler of them assumes the connection still holds the
    // service's "Collections", which it loses while the daemon is away and
    // started again (and then logs "g_variant_unref: assertion 'value !=
    // NULL' failed"). Nothing here needs them: a read asks afresh.
    static SecretService* openService(GCancellable* cancellable, GError** error)
    {
        const QByteArray name = serviceName();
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

// Every request runs on this one long-lived thread and its event loop, where
// the store keeps its connection. The caller blocks on a semaphore instead of
// running an event loop of its own, so none of its timers or other handlers
// run.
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
    SecretStore store; // used on the thread only
};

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
    answer->operation = operation;
    answer->unlock = unlock;
    answer->password = password;
    QMetaObject::invokeMethod(
        &thread.context,
        [&thread, answer] {
            thread.store.serve(*answer);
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
            thread.store.serve(answer);
            done(readingOf(answer));
        },
        Qt::QueuedConnection);
}

void forgetKeptItem()
{
    KeychainThread& thread = keychain();
    QMetaObject::invokeMethod(
        &thread.context,
        [&thread] {
            Answer answer;
            answer.operation = Operation::Forget;
            thread.store.serve(answer);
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
    switch (answer->outcome) {
    case Outcome::Done:
        return;
    case Outcome::NoDefaultKeyring:
        throw Error(Wording::noDefaultKeyring());
    case Outcome::Denied:
        throw Error(Wording::keyringDenied());
    default:
        throw Error(Wording::keyringWriteFailed(answer->detail));
    }
}

void deletePassword()
{
    const auto answer = run(Operation::Delete, true);
    switch (answer->outcome) {
    case Outcome::Done:
    case Outcome::Absent:
        return;
    case Outcome::Denied:
        throw Error(Wording::keyringDenied());
    default:
        throw Error(Wording::keyringDeleteFailed(answer->detail));
    }
}

} // namespace CredentialStore
