#include "platform/secretprompt.h"

#include <QDBusMessage>
#include <QEventLoop>
#include <QTimer>

namespace {
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
}

SecretPrompt::Outcome SecretPrompt::show(
    QDBusConnection bus, const QString& owner, const QString& path, int timeoutMs, QVariant& result, QString& error)
{
    SecretPrompt prompt;
    // Subscribed before the prompt shows, so that an answer at once is not missed.
    if (!bus.connect(
            owner, path, promptInterface, QStringLiteral("Completed"), &prompt, SLOT(completed(bool, QDBusVariant)))) {
        error = bus.lastError().message();
        return Failed;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(owner, path, promptInterface, QStringLiteral("Prompt"));
    call << QString(); // no parent window
    const QDBusMessage reply = bus.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        bus.disconnect(
            owner, path, promptInterface, QStringLiteral("Completed"), &prompt, SLOT(completed(bool, QDBusVariant)));
        error = reply.errorMessage();
        return Failed;
    }
    // The signal arrives as an event of this thread: none is lost before the loop runs.
    QEventLoop loop;
    prompt.m_loop = &loop;
    if (timeoutMs >= 0)
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!prompt.m_done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    bus.disconnect(
        owner, path, promptInterface, QStringLiteral("Completed"), &prompt, SLOT(completed(bool, QDBusVariant)));
    if (!prompt.m_done) {
        bus.send(QDBusMessage::createMethodCall(owner, path, promptInterface, QStringLiteral("Dismiss")));
        return Dismissed;
    }
    if (prompt.m_dismissed)
        return Dismissed;
    result = prompt.m_result;
    return Completed;
}

void SecretPrompt::completed(bool dismissed, const QDBusVariant& result)
{
    m_done = true;
    m_dismissed = dismissed;
    m_result = result.variant();
    if (m_loop)
        m_loop->quit();
}
