#include "components/application.h"
#include "components/errorreport.h"
#include "core/wording.h"
#include "monitor/Unit2.h"
#include "platform/descriptors.h"
#include "platform/endrequest.h"
#include "platform/singleinstance.h"

#include <QMessageBox>
#include <cstdio>

namespace {

// Open files the program needs, with room to spare: the window system, D-Bus,
// the event loop, the sound server, the keyring, the database connection and
// the network probe take a good 20. Under 23 the event loop's set-up aborted
// the process without a word; at 23 the network probe found none left.
constexpr long long neededDescriptors = 64;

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
    const long long descriptors = Descriptors::ensure(neededDescriptors);
    if (descriptors < neededDescriptors) {
        std::fprintf(
            stderr, "%s\n", Wording::tooFewDescriptors(descriptors, neededDescriptors).toLocal8Bit().constData());
        return 1;
    }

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

    // An installer about to replace the program asks it to end; it is answered
    // from here on, the start-up report included, which a desk without settings
    // shows until someone dismisses it. The watch goes with app, before this.
    EndRequest installer;
    Application app(argc, argv);
    TMAIN* window = nullptr;
    bool endAsked = false;
    installer.watch(&app, [&window, &endAsked] {
        endAsked = true;
        if (window)
            window->N4Click();
        else
            QCoreApplication::exit(0); // leaves the report's loop; the window is then not shown
    });
    int code = 0;
    {
        TMAIN MAIN(QCoreApplication::applicationDirPath());
        window = &MAIN;
        // Unless "退出" was chosen from the tray while the start-up report was open.
        if (!MAIN.hasEnded() && !endAsked) {
            // As a click on the tray icon: shown maximised and in front.
            desk.watch(&MAIN, [&MAIN] { MAIN.TrayIcon1Click(); });
            MAIN.showAtStart();
            code = app.exec();
        }
        window = nullptr;
    } // the window goes first: it closes the database connection and the sound
    Application::leave(code);
}
