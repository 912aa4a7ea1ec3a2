#pragma once

#include "core/error.h"
#include "platform/credentialstore.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// What PasswordSource::password throws while the first read is still out.
class PasswordPending : public Error
{
public:
    using Error::Error;
};

// The database password for the poll cycle. The credential store is read on
// the store's own thread; the caller's thread waits at most answerWaitMs for a read
// it starts, and never for one that is already out. The password last read is
// kept in memory (never written, shown or logged) and stands in while the
// keyring is locked, gone, coming back or slow.
//
// At most one read is out at a time, so a locked keyring shows at most one
// unlock prompt however many passes run meanwhile. Once a read found the
// keyring locked (its prompt dismissed, or none could be shown), later reads
// do not ask to unlock again until one finds the password.
class PasswordSource : public QObject
{
    Q_OBJECT
public:
    // How long a pass waits for the read it starts: an unlocked keyring
    // answers in a few milliseconds.
    static constexpr int answerWaitMs = 100;

    explicit PasswordSource(QObject* parent = nullptr);
    ~PasswordSource() override;

    // The password for this pass: what the store answered since the last call
    // or within answerWaitMs of it (a new read starts unless one is out), else
    // the password held. An answer that no password is stored drops the held
    // one and throws its message; a locked or unreachable store throws its
    // message only while no password is held. Throws PasswordPending while no
    // password is held and the read is still out.
    QString password();
    // Starts a read now, unless one is out, for a pass soon after to find
    // answered: that pass waits for it as for a read it starts itself. The
    // window starts the first read so, while it builds itself.
    void readAhead();
    // From any thread: the password the first read found, once it has
    // answered (waiting at most waitMs for it), while no pass has taken it
    // yet. Leaves it for the pass.
    std::optional<QString> firstAnswer(int waitMs) const;

    // The database refused the login with the password held: it may have
    // changed in an item other than the one the reads ask. Starts a read that
    // searches the store afresh (answered follows if it brings another
    // password).
    void loginRefused();

signals:
    // A read answered after its pass had stopped waiting, and a pass that
    // runs now would fare differently: it brought a password other than the
    // one held, or there is none held yet.
    void answered();

private:
    struct Shared;

    void startRead();
    // Moves a finished read's answer into m_news; true when there was one.
    bool collect(bool wait);
    void onReadEnded();

    std::shared_ptr<Shared> m_shared;
    std::optional<QString> m_held;
    std::optional<CredentialStore::Reading> m_news; // answered, not yet used by a pass
    bool m_reading = false; // a read is out
    bool m_readingAhead = false; // the read out was started by readAhead: the next pass waits for it
    bool m_askToUnlock = true;
};
