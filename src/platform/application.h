#pragma once

#include <QApplication>

// The application object; it sets the application's icon. An error that escapes an event handler is caught
// here and shown by the default error report; the program then carries on.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
