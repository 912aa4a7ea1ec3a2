// The main window: headline, grids, menus, closing to the tray and coming
// back, against the real MariaDB server and keyring. Runs offscreen (no tray:
// minimising keeps the window on the taskbar) and on the test X server, whose
// window manager has a tray (minimising hides the window).

#include "components/application.h"
#include "dialogs/uguanyu.h"
#include "dialogs/uset.h"
#include "monitor/Unit2.h"
#include "platform/credentialstore.h"
#include "testsupport.h"
#include "ui_Unit2.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QtGui/private/qguiapplication_p.h>
#include <QtTest>

using namespace TestSupport;

namespace {

QList<int> selectedRows(QTableView* grid)
{
    QList<int> result;
    for (const QModelIndex& index : grid->selectionModel()->selectedRows())
        result << index.row();
    std::sort(result.begin(), result.end());
    return result;
}

QPoint cellCentre(QTableView* grid, int row, int column = 0)
{
    return grid->visualRect(grid->model()->index(row, column)).center();
}

// Runs check once the next modal dialog is open, then closes it.
void whenModalOpens(std::function<void(QWidget*)> check)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        poll->deleteLater();
        check(modal);
    });
    poll->start(20);
}

// What the window manager says of a window: "Normal", "Iconic", "Withdrawn"
// (or nothing once it has forgotten the window).
QString wmState(WId window)
{
    QProcess xprop;
    xprop.start(
        QStringLiteral("xprop"), { QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_STATE") });
    xprop.waitForFinished(10000);
    const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    const QRegularExpression state(QStringLiteral("window state: (\\w+)"));
    const QRegularExpressionMatch match = state.match(out);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The tooltip the grid shows when the mouse rests on a cell; empty for none.
QString cellTip(QTableView* grid, const QModelIndex& index)
{
    QToolTip::hideText(); // fades out: the last cell's tip must be gone first
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000))
        return QStringLiteral("<the last tooltip stays>");
    grid->scrollTo(index);
    const QPoint at = grid->visualRect(index).center();
    QHelpEvent rest(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &rest);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    QString m_database;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        requireTestBed();
        m_database = createDatabase(QStringLiteral("requests.sql"));
        deployProgram(m_dir.path(), m_database, QStringLiteral("60"));
    }

    void init() { resetProgramWideValues(); }

    void layoutAndFonts()
    {
        TMAIN window(m_dir.path());
        QCOMPARE(window.windowTitle(), QStringLiteral("QuorvelV15.0"));
        window.show();
        QCOMPARE(window.ui->pnl3->height(), 97);
        QCOMPARE(window.ui->pnl2->height(), 220);
        QCOMPARE(window.ui->dbgrd1->parentWidget(), window.ui->pnl2);
        QVERIFY(window.ui->dbgrd2->geometry().top() >= window.ui->pnl3->geometry().bottom());
        QVERIFY(window.ui->dbgrd2->geometry().bottom() <= window.ui->pnl2->geometry().top());
        QCOMPARE(window.ui->lbl1->font().pixelSize(), 60);
        QCOMPARE(window.font().pixelSize(), 12);
        QCOMPARE(window.ui->dbgrd1->horizontalHeader()->font().pixelSize(), 12);
        QVERIFY(window.font().families().contains(QStringLiteral("Segoe UI")));
        // The Chinese text has real glyphs (through the fallback family where Segoe UI has none).
        for (const QChar c : QStringLiteral("人等待中服务单位姓名"))
            QVERIFY2(QFontMetrics(window.ui->lbl1->font()).inFont(c), qPrintable(QString(c)));
        QVERIFY(!QApplication::windowIcon().isNull());
    }

    // The grids measure their titles in the face they draw them in: a refresh
    // opens no bold face of the UI font (a CJK font file of some 20 MB), and
    // the titles are as high as QHeaderView's own measure, in bold, makes them.
    // (Before any case that selects a row: a selected row draws its titles bold.)
    void titlesMeasuredInTheirOwnFace()
    {
        TMAIN window(m_dir.path());
        window.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(gridRows(window.ui->dbgrd2), 3);
        QTest::qWait(50); // painted
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("CJK-Regular")); // the font the window draws with
        QVERIFY(!mapped.contains("CJK-Bold"));

        for (QTableView* grid : { window.ui->dbgrd1, window.ui->dbgrd2 }) {
            for (QHeaderView* header : { grid->horizontalHeader(), grid->verticalHeader() }) {
                QHeaderView measure(header->orientation());
                measure.setFont(header->font());
                measure.setModel(grid->model());
                if (header->orientation() == Qt::Horizontal)
                    QCOMPARE(header->sizeHint().height(), measure.sizeHint().height());
                else
                    QCOMPARE(header->sizeHint().width(), measure.sizeHint().width());
            }
        }
    }

    void headlineText_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("serving");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << 0 << "0人等待中,0人服务中";
        QTest::newRow("some") << 3 << 1 << "3人等待中,1人服务中";
        QTest::newRow("many") << 1234 << 56 << "1234人等待中,56人服务中";
    }
    void headlineText()
    {
        QFETCH(int, waiting);
        QFETCH(int, serving);
        QFETCH(QString, text);
        TMAIN window(m_dir.path());
        QCOMPARE(window.ui->lbl1->text(), QStringLiteral("0人等待处理"));
        QCOMPARE(window.ui->lbl1->pos(), QPoint(376, 0));
        dengdai = waiting;
        fuwuzhong = serving;
        window.tmr2Timer();
        QCOMPARE(window.ui->lbl1->text(), text);
        QCOMPARE(window.ui->lbl1->size(), window.ui->lbl1->sizeHint()); // sized to its text
        QCOMPARE(window.ui->lbl1->x(), 366);
    }

    void headlineCrawlsAndReenters()
    {
        TMAIN window(m_dir.path());
        window.show();
        QCOMPARE(window.tmr2->interval(), 100);
        QVERIFY(window.tmr2->isActive());
        QLabel* headline = window.ui->lbl1;
        const int start = headline->x();
        QTRY_VERIFY(headline->x() <= start - 30); // the timer moves it by itself
        QCOMPARE((start - headline->x()) % 10, 0);

        window.tmr2->stop();
        headline->move(-490, 0);
        window.tmr2Timer();
        QCOMPARE(headline->x(), -500);
        window.tmr2Timer(); // at -500: re-enter at the full outer width
        QCOMPARE(headline->x(), window.frameGeometry().width());
        window.tmr2Timer();
        QCOMPARE(headline->x(), window.frameGeometry().width() - 10);
    }

    // Where the headline is after a number of steps, worked out at once, is
    // where as many steps take it one by one.
    void headlinePositionAfterSteps_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("steps");
        QTest::newRow("no step") << 376 << 0;
        QTest::newRow("one step") << 376 << 1;
        QTest::newRow("to -500") << 376 << 87;
        QTest::newRow("re-entered") << 376 << 88;
        QTest::newRow("after re-entering") << 376 << 89;
        QTest::newRow("off the grid of ten") << 373 << 300;
        QTest::newRow("beyond -500") << -520 << 1;
        QTest::newRow("beyond the width") << 5000 << 700;
        QTest::newRow("many rounds") << 376 << 20000;
    }
    void headlinePositionAfterSteps()
    {
        QFETCH(int, left);
        QFETCH(int, steps);
        TMAIN window(m_dir.path());
        window.tmr2->stop();
        QLabel* headline = window.ui->lbl1;
        headline->move(left, 0);
        for (int i = 0; i < steps; ++i)
            window.tmr2Timer();
        QCOMPARE(TMAIN::headlineLeftAfter(left, window.frameGeometry().width(), steps), headline->x());
    }

    // Hidden or minimised, the window takes no headline steps; seen again, the
    // headline is where the steps it missed would have taken it, and crawls on.
    void headlineRestsWhileUnseen()
    {
        TMAIN window(m_dir.path());
        window.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QLabel* headline = window.ui->lbl1;
        QTRY_VERIFY(headline->x() < 376);

        QElapsedTimer sinceClose;
        sinceClose.start();
        QVERIFY(!window.close());
        QTRY_VERIFY(window.isHidden() || window.isMinimized());
        QVERIFY(!window.tmr2->isActive());
        QElapsedTimer sinceRest;
        sinceRest.start();
        const int restingAt = headline->x();
        QTest::qWait(1200);
        QCOMPARE(headline->x(), restingAt);

        dengdai = 8; // what the steps it missed would have shown
        fuwuzhong = 9;
        const qint64 fewest = sinceRest.elapsed() / 100;
        window.TrayIcon1Click();
        const qint64 most = sinceClose.elapsed() / 100;
        QVERIFY(window.tmr2->isActive());
        QCOMPARE(headline->text(), QStringLiteral("8人等待中,9人服务中"));
        QVERIFY(fewest >= 12);
        bool found = false;
        for (qint64 steps = fewest; steps <= most; ++steps)
            found
                = found || headline->x() == TMAIN::headlineLeftAfter(restingAt, window.frameGeometry().width(), steps);
        QVERIFY2(found,
            qPrintable(QStringLiteral("at %1 after %2 to %3 steps from %4")
                           .arg(headline->x())
                           .arg(fewest)
                           .arg(most)
                           .arg(restingAt)));
        const int shownAt = headline->x();
        QTRY_VERIFY(headline->x() != shownAt); // crawling again
    }

    // Closing never ends the program: with a tray the window hides in it,
    // without one it stays minimised on the taskbar. A click on the tray
    // icon brings it back maximised and refreshed.
    void closeAndRestoreFromTray()
    {
        // The test X server's window manager has a tray; offscreen there is none.
        QCOMPARE(QSystemTrayIcon::isSystemTrayAvailable(), QGuiApplication::platformName() == QLatin1String("xcb"));
        TMAIN window(m_dir.path());
        window.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(dengdai, 3);
        QTRY_VERIFY(window.TrayIcon1->isVisible()); // once the window is painted

        QVERIFY(!window.close());
        QTRY_VERIFY(window.isMinimized());
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QTRY_VERIFY(window.isHidden());
        else
            QVERIFY(window.isVisible());

        dengdai = -1; // shows whether the restore refreshed
        QVERIFY(
            rootSql(QStringLiteral("INSERT INTO tavrix (danwei, static, addtime) VALUES ('新单位', '报修中', NOW())"),
                m_database));
        const bool wasHidden = window.isHidden();
        window.TrayIcon1Click();
        QVERIFY(rootSql(QStringLiteral("DELETE FROM tavrix WHERE danwei = '新单位'"), m_database));
        QVERIFY(window.isVisible());
        QVERIFY(window.isMaximized());
        QVERIFY(!window.isMinimized());
        if (wasHidden) {
            QCOMPARE(dengdai, 4);
            QCOMPARE(gridRows(window.ui->dbgrd2), 4);
        } else {
            QCOMPARE(dengdai, -1); // an already visible window is not shown again
        }

        // Minimising by any other way behaves as closing.
        window.setWindowState(window.windowState() | Qt::WindowMinimized);
        QTRY_COMPARE(window.isHidden(), QSystemTrayIcon::isSystemTrayAvailable());
    }

    // Until a pass has shown the tray icon nothing could bring a hidden window
    // back, so closing leaves it minimised on the taskbar; once the icon is
    // there, closing hides the window in the tray again.
    void closeBeforeTheTrayIconKeepsTheWindowOnTheTaskbar()
    {
        QTemporaryDir dir;
        copySound(dir.path());
        writeConfig(dir.path(), QStringLiteral("abc"), dbHost(), m_database);
        BoxWatcher reports;
        TMAIN window(dir.path());
        QCOMPARE(reports.texts.size(), 1);
        QVERIFY(!window.TrayIcon1->isVisible());
        window.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(!window.close());
        QTRY_VERIFY(window.isMinimized());
        QTest::qWait(300); // a hide would follow the state change at once
        QVERIFY(window.isVisible());
        // Still managed by the window manager, not withdrawn. (jwm leaves the
        // window in its normal state: it does not act on Qt's iconify request.)
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QVERIFY(
                QStringList({ QStringLiteral("Iconic"), QStringLiteral("Normal") }).contains(wmState(window.winId())));

        writeConfig(dir.path(), QStringLiteral("60"), dbHost(), m_database);
        window.init();
        QVERIFY(window.TrayIcon1->isVisible());
        window.showMaximized();
        QTRY_VERIFY(!window.isMinimized());
        QVERIFY(!window.close());
        QTRY_VERIFY(window.isMinimized() || window.isHidden());
        QTRY_COMPARE(window.isHidden(), QSystemTrayIcon::isSystemTrayAvailable());
        window.TrayIcon1Click();
        QVERIFY(window.isVisible());
        QVERIFY(window.isMaximized());
    }

    // A log-off or shutdown may close the window while the session is being
    // saved. A log-off that is then cancelled leaves the window as before:
    // closing it hides it again instead of ending the program.
    void cancelledLogOffLeavesClosingAsBefore()
    {
        TMAIN window(m_dir.path());
        window.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool closedWhileSaving = false;
        const auto link = connect(qApp, &QGuiApplication::commitDataRequest, this,
            [&window, &closedWhileSaving] { closedWhileSaving = window.close(); });
        // What the platform calls when the session manager asks to save.
        QGuiApplicationPrivate::instance()->commitData();
        disconnect(link);
        QVERIFY(closedWhileSaving);

        window.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.close());
        QTRY_VERIFY(window.isMinimized() || window.isHidden());
    }

    // On X11 the start-up pass's tray icon comes up just after the window's
    // first paint, so the window is not kept waiting for the tray; a window
    // that is not shown gets it all the same. Later passes show it at once.
    void trayIconFollowsTheFirstPaint()
    {
        struct FirstPaint : QObject
        {
            TMAIN* window = nullptr;
            std::optional<bool> trayVisible; // at the window's first paint
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (!trayVisible && event->type() == QEvent::Paint && watched->isWidgetType()
                    && static_cast<QWidget*>(watched)->window() == window)
                    trayVisible = window->TrayIcon1->isVisible();
                return false;
            }
        } firstPaint;
        // Elsewhere the icon comes with the pass, as on Windows.
        const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
        qApp->installEventFilter(&firstPaint);
        {
            TMAIN window(m_dir.path());
            firstPaint.window = &window;
            QCOMPARE(window.TrayIcon1->isVisible(), !x11);
            window.showMaximized();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_VERIFY(window.TrayIcon1->isVisible());
            QCOMPARE(firstPaint.trayVisible, std::optional<bool>(!x11));
            firstPaint.window = nullptr;
        }
        qApp->removeEventFilter(&firstPaint);

        TMAIN unseen(m_dir.path());
        QTRY_VERIFY(unseen.TrayIcon1->isVisible());
        unseen.TrayIcon1->hide();
        unseen.init();
        QVERIFY(unseen.TrayIcon1->isVisible());
    }

    // The program's first showing refreshes once, before its first paint,
    // which shows the counts; on X11 after the window has been asked to map
    // (so the window manager frames it meanwhile).
    void firstShowingRefreshesBeforeItsFirstPaint()
    {
        struct Watch : QObject
        {
            TMAIN* window = nullptr;
            std::optional<qint32> countAtPaint;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (!countAtPaint && event->type() == QEvent::Paint && watched->isWidgetType()
                    && static_cast<QWidget*>(watched)->window() == window)
                    countAtPaint = dengdai;
                return false;
            }
        } watch;
        QList<bool> mappedAtRefresh;
        TMAIN window(m_dir.path());
        dengdai = -1;
        watch.window = &window;
        qApp->installEventFilter(&watch);
        const auto removeWatch = qScopeGuard([&watch] { qApp->removeEventFilter(&watch); });
        const QMetaObject::Connection refreshes = connect(window.ui->dbgrd1->model(), &QAbstractItemModel::modelReset,
            this, [&] { mappedAtRefresh << (window.windowHandle() && window.windowHandle()->isVisible()); });
        const auto stopWatchingRefreshes = qScopeGuard([&refreshes] { disconnect(refreshes); });

        window.showAtStart();
        QCOMPARE(dengdai, 3);
        // On X11 after the map request; elsewhere first, as the showing's own refresh.
        QCOMPARE(mappedAtRefresh, QList<bool> { QGuiApplication::platformName() == QLatin1String("xcb") });
        QVERIFY(window.isMaximized() || window.windowState().testFlag(Qt::WindowMaximized));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(watch.countAtPaint.has_value());
        QCOMPARE(*watch.countAtPaint, 3);
        QCOMPARE(mappedAtRefresh.size(), 1);
    }

    void trayIconAndMenus()
    {
        TMAIN window(m_dir.path());
        QTRY_VERIFY(window.TrayIcon1->isVisible());
        QCOMPARE(window.TrayIcon1->toolTip(), QStringLiteral("报修提示"));
        QCOMPARE(window.TrayIcon1->icon().cacheKey(), QApplication::windowIcon().cacheKey());
        QCOMPARE(window.TrayIcon1->contextMenu(), window.pm1.get());

        const QList<QAction*> top = window.ui->mm1->actions();
        QCOMPARE(top.size(), 2);
        QCOMPARE(top.at(0)->text(), QStringLiteral("系统"));
        QCOMPARE(top.at(1), window.ui->N7);
        QStringList system;
        for (QAction* action : top.at(0)->menu()->actions())
            system << action->text();
        QCOMPARE(system, (QStringList { "设置", "关于", "退出" }));
        QCOMPARE(window.pm1->actions(), (QList<QAction*> { window.ui->N5, window.ui->N6 }));
        QCOMPARE(window.ui->N5->text(), QStringLiteral("关于"));
        QCOMPARE(window.ui->N6->text(), QStringLiteral("退出"));
        QCOMPARE(window.ui->N7->text(), QStringLiteral("立即刷新"));
    }

    void refreshNowRunsTheRefresh()
    {
        TMAIN window(m_dir.path());
        QCOMPARE(gridRows(window.ui->dbgrd2), 0); // nothing shown yet
        dengdai = -1;
        window.ui->N7->trigger();
        QCOMPARE(dengdai, 3);
        QCOMPARE(fuwuzhong, 2);
        QCOMPARE(gridRows(window.ui->dbgrd1), 2);
        QCOMPARE(gridRows(window.ui->dbgrd2), 3);
    }

    void dialogsOpenModally_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QByteArray>("dialogClass");
        QTest::newRow("设置") << "N2" << QByteArray(Tfset::staticMetaObject.className());
        QTest::newRow("关于") << "N3" << QByteArray(Tguanyu::staticMetaObject.className());
        QTest::newRow("tray 关于") << "N5" << QByteArray(Tguanyu::staticMetaObject.className());
    }
    void dialogsOpenModally()
    {
        QFETCH(QString, item);
        QFETCH(QByteArray, dialogClass);
        TMAIN window(m_dir.path());
        window.show();
        QByteArray opened;
        bool modal = false;
        QWidget* parent = nullptr;
        whenModalOpens([&](QWidget* dialog) {
            opened = dialog->metaObject()->className();
            modal = dialog->isModal();
            parent = dialog->parentWidget();
            static_cast<QDialog*>(dialog)->reject();
        });
        window.findChild<QAction*>(item)->trigger(); // returns when the dialog is closed
        QCOMPARE(opened, dialogClass);
        QVERIFY(modal);
        QCOMPARE(parent, &window);
        QCOMPARE(window.findChildren<QDialog*>().size(), 0); // a new one each time, gone after
    }

    // "退出" ends the program at once, also from inside an open dialog, and
    // the tray icon goes with it.
    void exitEndsTheProgram_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("fromDialog");
        QTest::newRow("menu") << "N4" << false;
        QTest::newRow("tray menu") << "N6" << false;
        QTest::newRow("tray menu over the about dialog") << "N6" << true;
    }
    void exitEndsTheProgram()
    {
        QFETCH(QString, item);
        QFETCH(bool, fromDialog);
        TMAIN window(m_dir.path());
        window.show();
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        QAction* exit = window.findChild<QAction*>(item);
        bool dialogWasOpen = false;
        if (fromDialog) {
            QTimer::singleShot(0, window.ui->N3, &QAction::trigger);
            whenModalOpens([&](QWidget*) {
                dialogWasOpen = true;
                exit->trigger();
            });
        } else {
            QTimer::singleShot(0, exit, &QAction::trigger);
        }
        QTimer failsafe;
        failsafe.callOnTimeout([] { QCoreApplication::exit(99); });
        failsafe.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(quitting.size(), 1);
        QCOMPARE(dialogWasOpen, fromDialog);
        QVERIFY(!window.TrayIcon1->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void gridsRefuseEditsAndDeletion()
    {
        TMAIN window(m_dir.path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (QTableView* grid : { window.ui->dbgrd1, window.ui->dbgrd2 }) {
            const int before = gridRows(grid);
            QVERIFY(before > 0);
            const QVariant first = grid->model()->index(0, 0).data();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 0));
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 0));
            QTest::keyClick(grid, Qt::Key_F2);
            QTest::keyClicks(grid, QStringLiteral("x"));
            QVERIFY(grid->viewport()->findChildren<QLineEdit*>().isEmpty()); // no editor opened
            QVERIFY(!(grid->model()->flags(grid->currentIndex()) & Qt::ItemIsEditable));
            QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);

            grid->selectAll();
            QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
            QTest::qWait(100);
            QCOMPARE(BoxWatcher::openBoxes(), 0); // nothing asks to delete
            QCOMPARE(gridRows(grid), before);
            QCOMPARE(grid->model()->index(0, 0).data(), first);
        }
        window.N7Click(); // the table itself is untouched
        QCOMPARE(gridRows(window.ui->dbgrd1), 2);
        QCOMPARE(gridRows(window.ui->dbgrd2), 3);
    }

    void selection_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QList<int>>("afterShiftDown");
        QTest::addColumn<QList<int>>("afterCtrlClick");
        QTest::newRow("accepted: several rows") << "dbgrd1" << QList<int> { 0, 1 } << QList<int> { 1 };
        QTest::newRow("waiting: one row") << "dbgrd2" << QList<int> { 1 } << QList<int> { 0 };
    }
    void selection()
    {
        QFETCH(QString, grid);
        QFETCH(QList<int>, afterShiftDown);
        QFETCH(QList<int>, afterCtrlClick);
        TMAIN window(m_dir.path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* view = window.findChild<QTableView*>(grid);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCentre(view, 0));
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(selectedRows(view), afterShiftDown);
        // Whole rows are selected.
        QCOMPARE(
            view->selectionModel()->selectedIndexes().size(), afterShiftDown.size() * view->model()->columnCount());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(view, 0));
        QCOMPARE(selectedRows(view), afterCtrlClick);
        window.N7Click();
        QCOMPARE(selectedRows(view), QList<int>());
    }

    // Titles are the aliases; a click on one sorts nothing; moved and resized
    // columns last until the next refresh sets the widths again.
    void columnsAfterRefresh()
    {
        TMAIN window(m_dir.path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTableView* accepted = window.ui->dbgrd1;
        QHeaderView* titles = accepted->horizontalHeader();
        QVERIFY(titles->isVisible());
        QVERIFY(accepted->verticalHeader()->isVisible());
        QVERIFY(titles->sectionsMovable());
        QCOMPARE(titles->sectionResizeMode(0), QHeaderView::Interactive);
        const int naturalLast = titles->sectionSize(7);
        QVERIFY(naturalLast != 300);

        const QVariant firstRow = accepted->model()->index(0, 0).data();
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
            QPoint(titles->sectionViewportPosition(1) + 20, titles->height() / 2));
        QCOMPARE(accepted->model()->index(0, 0).data(), firstRow);
        QVERIFY(!titles->isSortIndicatorShown());

        titles->moveSection(0, 3);
        titles->resizeSection(1, 40);
        QCOMPARE(titles->visualIndex(0), 3);
        window.N7Click();
        QCOMPARE(titles->visualIndex(0), 0);
        const QList<int> acceptedWidths { 300, 100, 100, 100, 150, 150, 150 };
        for (int i = 0; i < acceptedWidths.size(); ++i)
            QCOMPARE(accepted->columnWidth(i), acceptedWidths.at(i));
        QCOMPARE(titles->sectionSize(7), naturalLast);
        const QList<int> waitingWidths { 300, 100, 100, 100, 150 };
        for (int i = 0; i < waitingWidths.size(); ++i)
            QCOMPARE(window.ui->dbgrd2->columnWidth(i), waitingWidths.at(i));
    }

    // 内容 is as wide as its field's declared length (VARCHAR(500)) in average
    // characters, so every fault text of the fixtures shows whole, and the
    // lists scroll sideways to its end; a TEXT field, which declares no useful
    // length, is as wide as its longest text. A cell the column still cuts
    // (narrowed by hand) shows its whole text as a tooltip, one shown whole has none.
    void faultTextIsReadable_data()
    {
        QTest::addColumn<QString>("type"); // conten's; empty: as the fixture has it
        QTest::addColumn<int>("declared"); // its length in characters; 0: none
        QTest::newRow("VARCHAR(500)") << QString() << 500;
        QTest::newRow("TEXT") << "TEXT" << 0;
    }
    void faultTextIsReadable()
    {
        QFETCH(QString, type);
        QFETCH(int, declared);
        QTemporaryDir dir;
        QString directory = m_dir.path();
        if (!type.isEmpty()) {
            const QString database = createDatabase(QStringLiteral("requests.sql"));
            QVERIFY(rootSql(QStringLiteral("ALTER TABLE tavrix MODIFY conten ") + type, database));
            deployProgram(dir.path(), database, QStringLiteral("60"));
            directory = dir.path();
        }
        TMAIN window(directory);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (QTableView* grid : { window.ui->dbgrd1, window.ui->dbgrd2 }) {
            const QAbstractItemModel* model = grid->model();
            QVERIFY(model->rowCount() > 0);
            const int column = model->columnCount() - 1;
            QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), QStringLiteral("内容"));
            const int width = grid->columnWidth(column);
            qInfo("%s: 内容 %d px wide", qPrintable(grid->objectName()), width);
            // Its title at its left, in sight beside the other columns.
            QCOMPARE(grid->horizontalHeader()->defaultAlignment(), Qt::AlignLeft | Qt::AlignVCenter);
            const QFontMetrics metrics(grid->font());
            const int zero = metrics.horizontalAdvance(u'0'); // an average character
            int longest = 0;
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex cell = model->index(row, column);
                QVERIFY(!cell.data().toString().isEmpty());
                longest = qMax(longest, metrics.horizontalAdvance(cell.data().toString()));
                QCOMPARE(cellTip(grid, cell), QString());
            }
            if (declared > 0) {
                QVERIFY2(
                    width >= declared * zero && width < (declared + 10) * zero, qPrintable(QString::number(width)));
                grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
                QVERIFY(grid->horizontalScrollBar()->maximum() > 0);
                QCOMPARE(grid->columnViewportPosition(column) + width, grid->viewport()->width());
                grid->horizontalScrollBar()->setValue(0);
            } else {
                QVERIFY2(width > longest && width < longest + 4 * zero, qPrintable(QString::number(width)));
            }
        }

        QTableView* waiting = window.ui->dbgrd2;
        const int width = waiting->columnWidth(5);
        const QString whole = QStringLiteral("O'Brien 的电脑无法开机");
        const QModelIndexList found = waiting->model()->match(waiting->model()->index(0, 5), Qt::DisplayRole, whole);
        QCOMPARE(found.size(), 1);
        waiting->setColumnWidth(5, 60);
        QCOMPARE(cellTip(waiting, found.first()), whole);
        QCOMPARE(cellTip(waiting, found.first().siblingAtColumn(1)), QString()); // 李四 fits
        window.N7Click();
        QCOMPARE(waiting->columnWidth(5), width);
    }
};

// The program's own application object: it carries the icon the tray shows.
TAVRIX_TEST_MAIN(TestMainWindow, Application)

#include "tst_mainwindow.moc"
