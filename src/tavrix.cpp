#include "components/application.h"
#include "monitor/Unit2.h"
#include "platform/endrequest.h"
#include "platform/singleinstance.h"

int main(int argc, char* argv[])
{
    // One program per desk user: a second start shows the running one's window
    // and ends before it touches the display, the sound or the database.
    SingleInstance desk;
    if (!desk.claim())
        return 0;

    Application app(argc, argv);
    EndRequest installer; // an installer about to replace the program asks it to end
    int code = 0;
    {
        TMAIN MAIN(QCoreApplication::applicationDirPath());
        // Unless "退出" was chosen from the tray while the start-up report was open.
        if (!MAIN.hasEnded()) {
            // As a click on the tray icon: shown maximised and in front.
            desk.watch(&MAIN, [&MAIN] { MAIN.TrayIcon1Click(); });
            installer.watch(&MAIN, [&MAIN] { MAIN.N4Click(); });
            MAIN.showMaximized();
            code = app.exec();
        }
    } // the window goes first: it closes the database connection and the sound
    Application::leave(code);
}
