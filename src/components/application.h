#pragma once

#include <QApplication>

// The application object; it sets the application's icon and puts Qt's own
// words (the boxes' buttons, the edit boxes' menus) in Chinese. An error that
// escapes an event handler is caught here and shown by the default error
// report; the program then carries on.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Ends the process with code at once, without the teardown that follows
    // main. Call it once the windows are gone: Qt 6.4 tears its PulseAudio
    // connection down at exit without holding that connection's lock, which
    // now and then aborts the process at its very end.
    [[noreturn]] static void leave(int code);
};
