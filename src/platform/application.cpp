/*
 * Turns exceptions thrown during Qt's event delivery into posted error reports, so they don't
 * unwind through the event loop.
 */
#include "platform/application.h"

#include "platform/error.h"
#include "platform/errorreport.h"

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Error& error) {
        ErrorReport::post(error.message());
    } catch (const std::exception& error) {
        ErrorReport::post(QString::fromLocal8Bit(error.what()));
    }
    // Reached only after a caught exception: the event then counts as not handled.
    return false;
}
