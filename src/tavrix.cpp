#include "components/application.h"
#include "components/errorreport.h"
#include "core/wording.h"
#include "monitor/Unit2.h"
#include "platform/endrequest.h"
#include "platform/singleinstance.h"

#include <QMessageBox>

namespace {

// A copy of the program runs on this desktop but did not answer the request
// to show its window: say so, rather than end without a word.
void tellNotAnswering()
{
    QMessageBox box(QMessageBox::Warning, ErrorReport::title(), Wording::runningCopyNotAnswering(), QMessageBox::Ok);
    box.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    // One program per desk user and desktop: a second start shows the running
    // one's window and ends before it touches the sound or the database.
    SingleInstance desk;
    switch (desk.claim()) {
    case SingleInstance::Claim::Held:
        break;
    case SingleInstance::Claim::Shown:
        return 0;
    case SingleInstance::Claim::NotAnswering: {
        Application app(argc, argv);
        tellNotAnswering();
        Application::leave(1);
    }
    }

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
