// The baseline for start-up timing: an empty Qt Widgets window, shown maximised
// as the program's main window is, with nothing else to load or do. With
// "tables" it is a main window with a menu bar and two empty table views, the
// baseline for the program's resident memory.
//
//   bare_window [tables]     (the window's title is "bare_window")

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTableView>
#include <QVBoxLayout>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "tables") {
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("bare_window"));
        window.menuBar()->addMenu(QStringLiteral("菜单"))->addAction(QStringLiteral("退出"));
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        layout->addWidget(new QTableView);
        layout->addWidget(new QTableView);
        window.setCentralWidget(central);
        window.showMaximized();
        return app.exec();
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare_window"));
    window.showMaximized();
    return app.exec();
}
