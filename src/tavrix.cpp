#include "monitor/Unit2.h"
#include "platform/application.h"

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    TMAIN MAIN(QCoreApplication::applicationDirPath());
    MAIN.showMaximized();
    return app.exec();
}
