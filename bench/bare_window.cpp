// The baseline for start-up timing: an empty Qt Widgets window, shown maximised
// as the program's main window is, with nothing else to load or do.
//
//   bare_window      (the window's title is "bare_window")

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare_window"));
    window.showMaximized();
    return app.exec();
}
