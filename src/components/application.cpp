#include "components/application.h"

#include "components/errorreport.h"
#include "platform/error.h"

#include <QIcon>
#include <cstdio>
#include <cstdlib>

// The resources live in a static library: register them explicitly.
static void initResources()
{
    Q_INIT_RESOURCE(tavrix);
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    initResources();
    // The window and the tray icon both show it.
    setWindowIcon(QIcon(QStringLiteral(":/tavrix.png")));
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
    return false;
}

void Application::leave(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}
