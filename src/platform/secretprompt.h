#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

class QEventLoop;

// A prompt of the Secret Service (to unlock a keyring, or to give a new one
// its password), shown and waited for on the calling thread, which runs its
// own event loop meanwhile to receive the prompt's Completed signal. Linux
// only; credentialstore_unix.cpp uses it on its store thread.
class SecretPrompt : public QObject
{
    Q_OBJECT

public:
    enum Outcome {
        Completed, // result holds what the prompt gives
        Dismissed, // dismissed by the user, not shown at all, or not answered in time
        Failed, // the service refused to show it; error says why
    };

    // Shows the prompt at path of the service with the unique bus name owner
    // and waits at most timeoutMs (negative: as long as it takes) for the
    // answer; a prompt not answered by then is dismissed.
    static Outcome show(QDBusConnection bus, const QString& owner, const QString& path, int timeoutMs, QVariant& result,
        QString& error);

private slots:
    void completed(bool dismissed, const QDBusVariant& result);

private:
    SecretPrompt() = default;

    QEventLoop* m_loop = nullptr;
    bool m_done = false;
    bool m_dismissed = true;
    QVariant m_result;
};
