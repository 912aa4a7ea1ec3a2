#include "core/error.h"
#include "core/wording.h"
#include "platform/credentialstore.h"
#include "platform/secretprompt.h"
#include "platform/secretsession.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <tuple>
#include <vector>

namespace {

const QString service = QStringLiteral("tavrix");
const QString key = QStringLiteral("database");
// Long enough for a person to answer an unlock prompt, short enough that a
// prompt nobody sees does not freeze the program for good.
constexpr int answerTimeoutSeconds = 30;
// How long a KWallet daemon that was just started may take to offer the
// Secret Service.
constexpr int kwalletStartMs = 10000;

const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString collectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString noObject = QStringLiteral("/"); // a path the service gives for "none"

using Attributes = QMap<QString, QString>;
using Paths = QList<QDBusObjectPath>;

// The password's item: service in "server", key in "user", "type"
// "plaintext". Stores keep the schema name the items always had, so an
// existing item is replaced in place; searches ask for user and server only,
// so an item another tool stored with the same attributes is found too.
Attributes storedAttributes()
{
    return { { QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain") }, { QStringLiteral("user"), key },
        { QStringLiteral("server"), service }, { QStringLiteral("type"), QStringLiteral("plaintext") } };
}

Attributes searchedAttributes()
{
    return { { QStringLiteral("user"), key }, { QStringLiteral("server"), service } };
}

enum class Operation { Read, Write, Delete, Forget };
enum class Outcome { Done, Absent, Locked, NoDefaultKeyring, Denied, Failed };

// One request and its outcome. The keychain thread fills it in and then
// releases `done`; the caller sets `cancelled` when it stops waiting.
struct Answer
{
    QSemaphore done;
    std::atomic<bool> cancelled = false;
    bool bounded = false; // the caller waits answerTimeoutSeconds at most
    Operation operation = Operation::Read;
    CredentialStore::Unlock unlock = CredentialStore::Unlock::Ask;
    QString password; // to write
    Outcome outcome = Outcome::Failed;
    QString detail;
    QString text;
};

// An exchange with the service that failed: D-Bus's error name and the
// service's own words.
struct Failure
{
    QString name;
    QString message;
};

// One item with the password's attributes, as a search found it.
struct Item
{
    QString path;
    bool locked = false;
    quint64 modified = 0;
    quint64 created = 0;
};

// Newest first: the item changed last, then the one made last (the service
// numbers its items in order), so every reader takes the same one.
bool newer(const Item& a, const Item& b)
{
    return std::make_tuple(a.modified, a.created, a.path.size(), a.path)
        > std::make_tuple(b.modified, b.created, b.path.size(), b.path);
}

// The bus name of the Secret Service. Fixed: nothing in the environment may
// send the password to another service.
QString serviceName()
{
    return QStringLiteral("org.freedesktop.secrets");
}

QString pathOf(const QVariant& value)
{
    return qdbus_cast<QDBusObjectPath>(value).path();
}

// The Secret Service as the keychain thread holds it between requests: an
// encrypted session with the daemon that answered, opened by the first
// request and opened again when a request through it fails (the daemon
// restarted, the session gone). Calls go to the daemon's unique bus name, so
// a daemon started anew never gets a session it does not know.
class SecretStore
{
public:
    SecretStore() { qDBusRegisterMetaType<Attributes>(); }
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    void serve(Answer& answer)
    {
        if (answer.operation == Operation::Forget) {
            m_item.clear();
            answer.outcome = Outcome::Done;
            return;
        }
        // A keyring that went away and came back fails the first attempt
        // through the old session; the second goes through a new one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                serveOnce(answer);
                return;
            } catch (const Failure& failure) {
                answer.outcome = Outcome::Failed;
                answer.detail = failure.message;
            }
            if (answer.cancelled)
                return;
            drop();
        }
    }

private:
    void serveOnce(Answer& answer)
    {
        switch (answer.operation) {
        case Operation::Read:
            if (!readKeptItem(answer))
                read(answer, answer.unlock == CredentialStore::Unlock::Ask);
            return;
        case Operation::Write:
            write(answer);
            return;
        case Operation::Delete:
            remove(answer);
            return;
        case Operation::Forget:
            return;
        }
    }

    // The newest item that holds a password; an item with an empty secret
    // holds none. unlocking: a locked keyring may be unlocked, through its
    // prompt.
    void read(Answer& answer, bool unlocking)
    {
        const std::vector<Item> items = search(answer);
        if (items.empty()) {
            answer.outcome = hasDefaultKeyring(answer) ? Outcome::Absent : Outcome::NoDefaultKeyring;
            return;
        }
        bool locked = false;
        for (const Item& item : items) {
            if (item.locked)
                locked = true;
            else if (takeSecret(item.path, answer))
                return;
        }
        if (!locked) {
            answer.outcome = Outcome::Absent; // only empty secrets
            return;
        }
        if (unlocking && unlock(items, QString(), answer)) {
            // Ask every item: one the search found unlocked may be locked by now.
            for (const Item& item : items) {
                if (takeSecret(item.path, answer))
                    return;
            }
            answer.outcome = Outcome::Absent;
            return;
        }
        // Unlocking was refused, or no prompt could be shown.
        answer.outcome = Outcome::Locked;
    }

    // Stores the password in the default keyring, replacing the item there,
    // and removes every other item with the same attributes: one item
    // remains, and no reader can find an older password. Where there is no
    // default keyring the service is asked to make one (it prompts for its
    // password).
    void write(Answer& answer)
    {
        m_item.clear();
        const std::vector<Item> items = search(answer);
        QString collection = defaultCollection(answer);
        if (collection.isEmpty())
            collection = createDefaultCollection(answer);
        if (collection.isEmpty()) {
            answer.outcome = Outcome::NoDefaultKeyring;
            return;
        }
        if (!unlock(items, collection, answer)) {
            answer.outcome = Outcome::Denied;
            return;
        }
        QVariantMap properties;
        properties.insert(itemInterface + QStringLiteral(".Label"), service);
        properties.insert(itemInterface + QStringLiteral(".Attributes"), QVariant::fromValue(storedAttributes()));
        QByteArray text = answer.password.toUtf8();
        const QVariant secret = secretOf(text);
        SecretSession::wipe(text);
        const QDBusMessage reply
            = call(collection, collectionInterface, QStringLiteral("CreateItem"), { properties, secret, true }, answer);
        QString stored = pathOf(reply.arguments().value(0));
        const QString prompt = pathOf(reply.arguments().value(1));
        if (stored == noObject && prompt != noObject) {
            QVariant result;
            if (!prompted(prompt, result, answer)) {
                answer.outcome = Outcome::Denied;
                return;
            }
            stored = pathOf(result);
        }
        for (const Item& item : items) {
            if (item.path != stored && !deleteItem(item.path, answer)) {
                answer.outcome = Outcome::Denied;
                return;
            }
        }
        answer.outcome = Outcome::Done;
        m_item = stored;
    }

    // Removes every item with the password's attributes.
    void remove(Answer& answer)
    {
        m_item.clear();
        const std::vector<Item> items = search(answer);
        if (items.empty()) {
            answer.outcome = Outcome::Absent;
            return;
        }
        if (!unlock(items, QString(), answer)) {
            answer.outcome = Outcome::Denied;
            return;
        }
        for (const Item& item : items) {
            if (!deleteItem(item.path, answer)) {
                answer.outcome = Outcome::Denied;
                return;
            }
        }
        answer.outcome = Outcome::Done;
    }

    // Every item with the password's attributes, whatever its schema, locked
    // ones too (so a locked keyring is not mistaken for a missing password),
    // newest first.
    std::vector<Item> search(Answer& answer)
    {
        open(answer);
        const QDBusMessage reply = call(servicePath, serviceInterface, QStringLiteral("SearchItems"),
            { QVariant::fromValue(searchedAttributes()) }, answer);
        std::vector<Item> items;
        for (int list = 0; list < 2; ++list) {
            for (const QDBusObjectPath& path : qdbus_cast<Paths>(reply.arguments().value(list)))
                items.push_back({ path.path(), list == 1 });
        }
        if (items.size() < 2)
            return items;
        for (Item& item : items) {
            const QDBusMessage properties
                = call(item.path, propertiesInterface, QStringLiteral("GetAll"), { itemInterface }, answer);
            const QVariantMap values = qdbus_cast<QVariantMap>(properties.arguments().value(0));
            item.modified = values.value(QStringLiteral("Modified")).toULongLong();
            item.created = values.value(QStringLiteral("Created")).toULongLong();
        }
        std::sort(items.begin(), items.end(), newer);
        return items;
    }

    // The secret of the item the last read found, asked of that item alone:
    // one exchange with the service instead of a search and its property
    // reads. An item that is gone (the password deleted), locked or empty
    // fails, and the read then searches afresh, as it does after
    // forgetKeptItem.
    bool readKeptItem(Answer& answer)
    {
        if (m_item.isEmpty())
            return false;
        try {
            if (takeSecret(m_item, answer))
                return true;
        } catch (const Failure&) {
        }
        m_item.clear();
        return false;
    }

    // The item's secret into answer (outcome Done) when it holds one that is
    // not empty; an item locked since the search holds none for now.
    bool takeSecret(const QString& path, Answer& answer)
    {
        QDBusMessage reply;
        try {
            reply = call(
                path, itemInterface, QStringLiteral("GetSecret"), { QVariant::fromValue(m_sessionPath) }, answer);
        } catch (const Failure& failure) {
            if (failure.name == QLatin1String("org.freedesktop.Secret.Error.IsLocked"))
                return false;
            throw;
        }
        QDBusObjectPath session;
        QByteArray parameters;
        QByteArray value;
        QString contentType;
        const QDBusArgument secret = reply.arguments().value(0).value<QDBusArgument>();
        secret.beginStructure();
        secret >> session >> parameters >> value >> contentType;
        secret.endStructure();
        if (value.isEmpty())
            return false;
        std::optional<QByteArray> text = m_session->decrypt(parameters, value);
        if (!text)
            throw Failure { QString(), QStringLiteral("密钥环服务传来的密码无法解密") };
        if (text->isEmpty())
            return false;
        answer.text = QString::fromUtf8(*text);
        SecretSession::wipe(*text);
        answer.outcome = Outcome::Done;
        m_item = path;
        return true;
    }

    // The Secret structure that carries text, encrypted, to the service.
    QVariant secretOf(const QByteArray& text) const
    {
        QByteArray parameters;
        const QByteArray value = m_session->encrypt(text, parameters);
        if (value.isEmpty())
            throw Failure { QString(), QStringLiteral("无法加密要保存的密码") };
        QDBusArgument secret;
        secret.beginStructure();
        secret << m_sessionPath << parameters << value << QStringLiteral("text/plain");
        secret.endStructure();
        return QVariant::fromValue(secret);
    }

    // Asks the service to unlock the keyrings that hold the locked ones of
    // items and collection (empty: none), and waits for the answer to its
    // prompt when it shows one. True when nothing is locked any more; false
    // when the prompt was dismissed or could not be shown.
    bool unlock(const std::vector<Item>& items, const QString& collection, Answer& answer)
    {
        Paths locked;
        if (!collection.isEmpty()) {
            const QDBusMessage reply = call(collection, propertiesInterface, QStringLiteral("Get"),
                { collectionInterface, QStringLiteral("Locked") }, answer);
            if (qdbus_cast<QDBusVariant>(reply.arguments().value(0)).variant().toBool())
                locked.append(QDBusObjectPath(collection));
        }
        for (const Item& item : items) {
            if (item.locked)
                locked.append(QDBusObjectPath(item.path));
        }
        if (locked.isEmpty())
            return true;
        const QDBusMessage reply
            = call(servicePath, serviceInterface, QStringLiteral("Unlock"), { QVariant::fromValue(locked) }, answer);
        const Paths unlocked = qdbus_cast<Paths>(reply.arguments().value(0));
        const QString prompt = pathOf(reply.arguments().value(1));
        if (!unlocked.isEmpty() || prompt == noObject)
            return !unlocked.isEmpty();
        QVariant result;
        return prompted(prompt, result, answer) && !qdbus_cast<Paths>(result).isEmpty();
    }

    // Removes one item; false when the service's prompt for it was dismissed.
    bool deleteItem(const QString& path, Answer& answer)
    {
        const QDBusMessage reply = call(path, itemInterface, QStringLiteral("Delete"), {}, answer);
        const QString prompt = pathOf(reply.arguments().value(0));
        QVariant result;
        return prompt == noObject || prompted(prompt, result, answer);
    }

    // Shows the service's prompt and waits for its answer; false when it was
    // dismissed, could not be shown or was not answered in time.
    bool prompted(const QString& prompt, QVariant& result, Answer& answer)
    {
        QString error;
        // A read nobody waits for waits as long as the user takes, as a prompt
        // on a desk left alone may be answered much later.
        const int timeoutMs = answer.bounded ? answerTimeoutSeconds * 1000 : -1;
        switch (SecretPrompt::show(bus(), m_owner, prompt, timeoutMs, result, error)) {
        case SecretPrompt::Completed:
            return !answer.cancelled;
        case SecretPrompt::Dismissed:
            return false;
        case SecretPrompt::Failed:
            break;
        }
        throw Failure { QString(), error };
    }

    // The default keyring (the "default" alias), where a password is stored;
    // empty when there is none (a fresh account may have none).
    QString defaultCollection(Answer& answer)
    {
        const QDBusMessage reply
            = call(servicePath, serviceInterface, QStringLiteral("ReadAlias"), { QStringLiteral("default") }, answer);
        const QString path = pathOf(reply.arguments().value(0));
        return path == noObject ? QString() : path;
    }

    bool hasDefaultKeyring(Answer& answer)
    {
        try {
            return !defaultCollection(answer).isEmpty();
        } catch (const Failure&) {
            return true; // unknown: say what is sure, that no password was found
        }
    }

    // Has the service make a default keyring, which asks the user for its
    // password; empty when that prompt was dismissed or could not be shown.
    QString createDefaultCollection(Answer& answer)
    {
        QVariantMap properties;
        properties.insert(collectionInterface + QStringLiteral(".Label"), QStringLiteral("Login"));
        const QDBusMessage reply = call(servicePath, serviceInterface, QStringLiteral("CreateCollection"),
            { properties, QStringLiteral("default") }, answer);
        const QString collection = pathOf(reply.arguments().value(0));
        const QString prompt = pathOf(reply.arguments().value(1));
        if (collection != noObject)
            return collection;
        QVariant result;
        if (prompt == noObject || !prompted(prompt, result, answer))
            return QString();
        const QString made = pathOf(result);
        return made == noObject ? QString() : made;
    }

    // Opens the session unless it is open. Where no daemon offers the Secret
    // Service, a KWallet daemon that D-Bus can start is started: it offers the
    // Secret Service itself once it runs, but D-Bus starts it only by its own
    // name. A service that refuses the encrypted session fails the request:
    // the password never travels unencrypted.
    void open(Answer& answer)
    {
        if (m_session)
            return;
        QDBusConnection connection = bus();
        if (!connection.isConnected())
            throw Failure { QString(), connection.lastError().message() };
        auto session = std::make_unique<SecretSession>();
        if (session->publicKey().isEmpty())
            throw Failure { QString(), QStringLiteral("无法建立加密会话") };
        QDBusMessage request = QDBusMessage::createMethodCall(
            serviceName(), servicePath, serviceInterface, QStringLiteral("OpenSession"));
        request << QString::fromLatin1(SecretSession::algorithm)
                << QVariant::fromValue(QDBusVariant(session->publicKey()));
        QDBusMessage reply = connection.call(request);
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            && startKWallet(connection, answer))
            reply = connection.call(request);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw Failure { reply.errorName(), reply.errorMessage() };
        const QByteArray servicePublicKey
            = qdbus_cast<QDBusVariant>(reply.arguments().value(0)).variant().toByteArray();
        if (!session->agree(servicePublicKey))
            throw Failure { QString(), QStringLiteral("密钥环服务的加密会话无效") };
        m_owner = reply.service();
        m_sessionPath = QDBusObjectPath(pathOf(reply.arguments().value(1)));
        m_session = std::move(session);
    }

    // Starts kwalletd5 through D-Bus and waits until the Secret Service's
    // name has an owner; false when it cannot be started or does not offer
    // the service in time.
    static bool startKWallet(QDBusConnection& connection, const Answer& answer)
    {
        QDBusConnectionInterface* daemon = connection.interface();
        if (!daemon || !daemon->startService(QStringLiteral("org.kde.kwalletd5")).isValid())
            return false;
        const QString name = serviceName();
        const QDeadlineTimer deadline(kwalletStartMs);
        while (!deadline.hasExpired() && !answer.cancelled) {
            if (daemon->isServiceRegistered(name).value())
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // One call to the daemon that holds the session; throws Failure when it
    // fails. Each call has D-Bus's own bound (25 s).
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
        const QVariantList& arguments, const Answer& answer)
    {
        if (answer.cancelled)
            throw Failure { QString(), QStringLiteral("cancelled") };
        QDBusMessage request = QDBusMessage::createMethodCall(m_owner, path, interface, method);
        request.setArguments(arguments);
        const QDBusMessage reply = bus().call(request);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw Failure { reply.errorName(), reply.errorMessage() };
        return reply;
    }

    static QDBusConnection bus() { return QDBusConnection::sessionBus(); }

    void drop()
    {
        m_item.clear();
        m_session.reset();
        m_owner.clear();
        m_sessionPath = QDBusObjectPath();
    }

    std::unique_ptr<SecretSession> m_session;
    QString m_owner; // the unique bus name of the daemon that holds the session
    QDBusObjectPath m_sessionPath;
    QString m_item; // the item the last read took the password from
};

// Every request runs on this one long-lived thread and its event loop, where
// the store keeps its session. The caller blocks on a semaphore instead of
// running an event loop of its own, so none of its timers or other handlers
// run. A request waiting for a prompt runs the thread's event loop too: the
// requests queue so that none starts inside another.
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

    // Runs job on the thread after the requests queued before it.
    void post(std::function<void(SecretStore&)> job)
    {
        {
            const QMutexLocker lock(&mutex);
            jobs.push_back(std::move(job));
        }
        QMetaObject::invokeMethod(
            &context, [this] { drain(); }, Qt::QueuedConnection);
    }

private:
    void drain()
    {
        if (draining)
            return; // a request's prompt runs the event loop: the outer drain runs this job later
        draining = true;
        for (;;) {
            std::function<void(SecretStore&)> job;
            {
                const QMutexLocker lock(&mutex);
                if (jobs.empty())
                    break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job(store);
        }
        draining = false;
    }

    QThread* thread;
    QObject context;
    QMutex mutex;
    std::deque<std::function<void(SecretStore&)>> jobs;
    bool draining = false; // used on the thread only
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
    auto answer = std::make_shared<Answer>();
    answer->operation = operation;
    answer->unlock = unlock;
    answer->password = password;
    answer->bounded = bounded;
    keychain().post([answer](SecretStore& store) {
        store.serve(*answer);
        answer->done.release();
    });
    if (!bounded) {
        answer->done.acquire();
        return answer;
    }
    if (!answer->done.tryAcquire(1, answerTimeoutSeconds * 1000)) {
        answer->cancelled = true;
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
    keychain().post([unlock, done = std::move(done)](SecretStore& store) {
        Answer answer;
        answer.unlock = unlock;
        store.serve(answer);
        done(readingOf(answer));
    });
}

void forgetKeptItem()
{
    keychain().post([](SecretStore& store) {
        Answer answer;
        answer.operation = Operation::Forget;
        store.serve(answer);
    });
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
