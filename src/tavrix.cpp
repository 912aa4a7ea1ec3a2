#include "components/application.h"
#include "monitor/Unit2.h"

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    int code = 0;
    {
        TMAIN MAIN(QCoreApplication::applicationDirPath());
        // Unless "退出" was chosen from the tray while the start-up report was open.
        if (!MAIN.hasEnded()) {
            MAIN.showMaximized();
            code = app.exec();
        }
    } // the window goes first: it closes the database connection and the sound
    Application::leave(code);
}
