#include "platform/singleinstance.h"

#include <QObject>
#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif

// Qt has a notifier of its own for each kind of handle.
void SingleInstance::watch(QObject* context, std::function<void()> onRequest)
{
    if (requestHandle() == -1)
        return;
    auto answer = [this, onRequest = std::move(onRequest)] {
        if (takeRequest())
            onRequest();
    };
#ifdef Q_OS_WIN
    auto* notifier = new QWinEventNotifier(reinterpret_cast<void*>(requestHandle()), context);
    QObject::connect(notifier, &QWinEventNotifier::activated, context, answer);
#else
    auto* notifier = new QSocketNotifier(qintptr(requestHandle()), QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, answer);
#endif
}
