#include "components/application.h"

#include "components/errorreport.h"
#include "core/error.h"

#include <QIcon>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

// The resources live in a static library: register them explicitly.
static void initResources()
{
    Q_INIT_RESOURCE(tavrix);
    Q_INIT_RESOURCE(translations);
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    initResources();
    // The window and the tray icon both show it.
    setWindowIcon(QIcon(QStringLiteral(":/tavrix.png")));
    // Qt's own words in Chinese, whatever the system's language, as the rest
    // of the program: 确定, 取消, 是, 否 on the boxes' buttons, the edit boxes' menus.
    auto* qtWords = new QTranslator(this);
    if (qtWords->load(QStringLiteral(":/translations/qtbase_zh_CN.qm")))
        installTranslator(qtWords);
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
