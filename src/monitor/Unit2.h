#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <memory>

class AlertPlayer;
class Connection;
class DataSource;
class ElidedLabel;
class GridHold;
class IntervalTimer;
class PasswordSource;
class Query;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QThread;
class QTimer;

namespace Ui {
class TMAIN;
}

// Program-wide values, zero or absent at start. Who writes each:
// dengdai, fuwuzhong: only TMAIN::jiance (the headline reads them).
extern qint32 dengdai; // waiting requests found by the last refresh that got that far
extern qint32 fuwuzhong; // requests being served
// shijian: only TMAIN::init, step 1.
extern qint32 shijian; // poll interval in seconds, as last read from config.ini
// qery2: created by the first TMAIN::init that reaches step 5, owned by the
// main window (which lives until the program ends) and reset to null when the
// window goes; jiance rebinds it.
extern Query* qery2; // feeds the waiting grid

// The main window and its poll cycle. Everything runs on the GUI thread: the
// poll timer tmr1 re-initialises (init) and refreshes (jiance) while the machine
// is online; showing the window and "立即刷新" refresh. The headline timer tmr2
// crawls the counts across the top. Closing or minimising the window hides it
// in the tray; only "退出" ends the program.
class TMAIN : public QMainWindow
{
    Q_OBJECT
public:
    // directory: where config.ini and tishi.mp3 are, normally the executable's.
    explicit TMAIN(const QString& directory, QWidget* parent = nullptr);
    ~TMAIN() override;

    // Rebuilds everything the monitor needs from config.ini; throws Error at the
    // first step that fails, leaving the later steps undone.
    void init();
    // Runs the three queries and publishes the counts; never throws.
    void jiance();
    // Whether the operating system reports a network connection.
    bool cewang() const;

    void FormCreate();
    void FormShow();
    // The program's first showing: maximised, its refresh run (on X11) once
    // the window system has been asked to map the window, so the two go on
    // side by side; the first paint still shows the refresh's results.
    void showAtStart();
    void tmr1Timer();
    void tmr2Timer();
    // Where the headline's left edge is after steps headline steps from left,
    // the window's outer width being outerWidth.
    static int headlineLeftAfter(int left, int outerWidth, qint64 steps);
    // Shows the window maximised and in front (refreshing it when it was hidden).
    void TrayIcon1Click();
    void N2Click(); // 系统 → 设置: the settings dialog
    void N3Click(); // 系统 → 关于: the about dialog
    void N4Click(); // 系统 → 退出: ends the program
    void N5Click(); // tray menu 关于: as 系统 → 关于
    void N6Click(); // tray menu 退出: as 系统 → 退出
    void N7Click(); // 立即刷新: a refresh now

    // Whether "退出" has ended the program. It can be chosen before the message
    // loop runs (from the tray while the start-up report is open); the entry
    // then must not start the loop.
    bool hasEnded() const { return m_ended; }
    // What the status bar says while the last refresh failed, whole (the bar
    // may show it cut, the whole in its tooltip); empty while the lists are current.
    QString listsOutOfDateNote() const;

    // The parts the poll cycle drives, for the window's own code and tests.
    Connection* con1 = nullptr;
    Query* qry1 = nullptr;
    DataSource* ds1 = nullptr;
    DataSource* ds2 = nullptr;
    IntervalTimer* tmr1 = nullptr;
    QTimer* tmr2 = nullptr;
    AlertPlayer* mp1 = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    std::unique_ptr<QMenu> pm1; // the tray menu, without a parent window
    std::unique_ptr<Ui::TMAIN> ui;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Closing minimises and refuses, unless the session is ending.
    void FormCloseQuery(QCloseEvent* event);
    // A minimised window goes to the tray.
    void FormResize();
    // The constructor's steps, in order.
    void setUpLayout();
    void createDataAccess(); // con1, qry1, ds1, ds2, mp1; the password source answers passes
    void createTrayIcon(); // TrayIcon1 and pm1
    void createTimers(); // tmr1, tmr2
    void connectMenus(); // N2 to N7
    void createStatusBar();
    void endProgram();
    bool canHideInTray() const;
    // The steps of init, in order; init records how they failed.
    void runInitSteps();
    void showListsOutOfDate(const QString& reason);
    // The refresh on grids whose queries are held since before the pass
    // (see GridHold): released once the lists are read, so a grid is reset
    // once, and not at all when it would look the same after it.
    void refresh(GridHold& accepted, GridHold& waiting);
    void showListsCurrent();
    // The tray hint from the lists' state: the name, and while they are out of date, why.
    void showTrayHint();
    // tmr2 stops while the window is hidden or minimised; once it is seen
    // again the headline is put where the steps since would have taken it.
    void pauseHeadline();
    void resumeHeadline();

    // On the library thread: starts the first pass's connect once the keyring
    // has answered, where that pass will connect.
    void connectAhead();
    // The first pass's tray icon, once the window has been painted.
    void showTrayAfterPaint();
    // How long the first pass's tray icon waits for the window's first paint.
    static constexpr int trayLatestMs = 1000;

    PasswordSource* m_password = nullptr; // the database password, read without waiting on the keyring
    // The sound and database libraries, loading while the window builds, and
    // the connections made ahead. A Qt thread: it uses Qt's objects, which a
    // thread Qt did not start (on Windows) is left to clean up after itself.
    std::unique_ptr<QThread> m_libraryLoad;
    QString m_directory;
    QString m_passFailure; // why the last initialisation pass failed; empty once one succeeds
    bool m_refreshAfterShow = false; // showAtStart runs the showing's refresh itself
    bool m_creating = true; // the constructor's pass has not ended
    bool m_trayAfterPaint = false; // that pass gave the tray icon, to show after the first paint
    bool m_passWantsPassword = false; // the last pass failed for want of a password the keyring may yet give
    bool m_ended = false; // "退出" was chosen
    QDateTime m_staleSince; // when the refreshes began to fail; invalid while the lists are current
    QString m_staleReason; // why the last refresh failed, shortened as the note shows it
    ElidedLabel* m_staleNote = nullptr; // in the status bar, shown only while the lists are out of date
    QElapsedTimer m_headlinePaused; // running while tmr2 is stopped for a window nobody sees
    QElapsedTimer m_clickedWhileShown; // since the last tray click that found the window shown
};
