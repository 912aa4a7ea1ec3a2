#include "monitor/passwordsource.h"

#include "core/wording.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

using CredentialStore::Reading;

// What a read hands over. A read outlives the source when the store
// does not answer (a prompt nobody answers); it then finds owner null.
struct PasswordSource::Shared
{
    QMutex mutex;
    QWaitCondition ended;
    PasswordSource* owner = nullptr;
    std::optional<Reading> reading; // the answer, until collected
    bool passWaits = false; // a pass waits for the answer and takes it itself
    bool answeredOnce = false; // a read has answered since the source began
};

PasswordSource::PasswordSource(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

PasswordSource::~PasswordSource()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->owner = nullptr;
}

void PasswordSource::startRead()
{
    m_reading = true;
    const auto unlock = m_askToUnlock ? CredentialStore::Unlock::Ask : CredentialStore::Unlock::DontAsk;
    CredentialStore::readLater(unlock, [shared = m_shared](Reading reading) {
        QMutexLocker lock(&shared->mutex);
        shared->reading = std::move(reading);
        shared->answeredOnce = true;
        shared->ended.wakeAll();
        // Posted while the owner is alive and no pass waits for it (a waiting
        // pass takes the answer, and a post would only wake the thread again);
        // Qt drops it if the owner goes first.
        if (PasswordSource* owner = shared->owner; owner && !shared->passWaits)
            QMetaObject::invokeMethod(
                owner, [owner] { owner->onReadEnded(); }, Qt::QueuedConnection);
    });
}

void PasswordSource::loginRefused()
{
    CredentialStore::forgetKeptItem();
    // A read that is out already goes to the kept item; the next one searches.
    if (!m_reading)
        startRead();
}

bool PasswordSource::collect(bool wait)
{
    QMutexLocker lock(&m_shared->mutex);
    if (wait && !m_shared->reading) {
        m_shared->passWaits = true;
        m_shared->ended.wait(&m_shared->mutex, QDeadlineTimer(answerWaitMs));
        m_shared->passWaits = false;
    }
    if (!m_shared->reading)
        return false;
    m_news = std::move(m_shared->reading);
    m_shared->reading.reset();
    m_reading = false;
    return true;
}

void PasswordSource::onReadEnded()
{
    if (!collect(false))
        return; // a pass took the answer already
    const bool changes = !m_held || (m_news->status == Reading::Found && m_news->password != *m_held);
    if (changes)
        emit answered();
}

void PasswordSource::readAhead()
{
    if (m_reading || m_news)
        return;
    startRead();
    m_readingAhead = true;
}

std::optional<QString> PasswordSource::firstAnswer(int waitMs) const
{
    QMutexLocker lock(&m_shared->mutex);
    const QDeadlineTimer deadline(waitMs);
    while (!m_shared->answeredOnce && m_shared->ended.wait(&m_shared->mutex, deadline)) { }
    if (!m_shared->reading || m_shared->reading->status != Reading::Found)
        return std::nullopt;
    return m_shared->reading->password;
}

QString PasswordSource::password()
{
    if (!m_news) {
        const bool started = !m_reading;
        if (started)
            startRead();
        collect(started || m_readingAhead);
    }
    m_readingAhead = false;
    if (!m_news) {
        if (!m_held)
            throw PasswordPending(Wording::passwordPending());
        return *m_held;
    }

    const Reading reading = std::move(*m_news);
    m_news.reset();
    switch (reading.status) {
    case Reading::Found:
        m_askToUnlock = true;
        m_held = reading.password;
        return *m_held;
    case Reading::Absent:
        m_held.reset();
        break;
    case Reading::Locked:
        m_askToUnlock = false; // one prompt, not one per pass
        [[fallthrough]];
    case Reading::Unreachable:
        if (m_held)
            return *m_held;
        break;
    }
    throw Error(reading.message);
}
