// The baseline for start-up timing: an empty Qt Widgets window, shown maximised
// as the program's main window is, with nothing else to load or do. With
// "tables" it is a main window with a menu bar and two empty table views, the
// baseline for the program's resident memory. With "crawl" it is a main window
// that only crawls a headline across its top as the program does (the same
// panel, font and text; 10 px to the left every 100 ms, back at the window's
// outer width once the left edge is at -500): the floor for its idle CPU.
// With "layout" it is both: the program's layout (menu bar, crawling headline,
// two empty table views) with nothing behind it, the floor for its start-up
// and memory.
//
//   bare_window [tables|crawl|layout]     (the window's title is "bare_window")

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTableView>
#include <QTimer>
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
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "crawl" || mode == "layout") {
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("bare_window"));
        window.menuBar()->addMenu(QStringLiteral("菜单"))->addAction(QStringLiteral("退出"));
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* panel = new QFrame;
        panel->setFixedHeight(97);
        layout->addWidget(panel);
        if (mode == "layout") {
            layout->addWidget(new QTableView);
            layout->addWidget(new QTableView);
        } else {
            layout->addStretch();
        }
        auto* headline = new QLabel(QStringLiteral("0人等待中,0人服务中"), panel);
        QFont font;
        font.setFamilies({ QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans CJK SC") });
        font.setPixelSize(60);
        headline->setFont(font);
        headline->setAutoFillBackground(true);
        headline->move(376, 0);
        headline->adjustSize();
        window.setCentralWidget(central);
        QTimer step;
        QObject::connect(&step, &QTimer::timeout,
            [&] { headline->move(headline->x() > -500 ? headline->x() - 10 : window.frameGeometry().width(), 0); });
        step.start(100);
        window.showMaximized();
        return app.exec();
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare_window"));
    window.showMaximized();
    return app.exec();
}
