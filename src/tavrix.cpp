#include "monitor/Unit2.h"
#include "platform/application.h"

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    TMAIN MAIN(QCoreApplication::applicationDirPath());
    // "退出" chosen from the tray while the start-up report was open.
    if (MAIN.hasEnded())
        return 0;
    MAIN.showMaximized();
    return app.exec();
}
