#include "monitor/Unit2.h"

#include "components/alertplayer.h"
#include "components/elidedlabel.h"
#include "components/errorreport.h"
#include "components/integertext.h"
#include "components/intervaltimer.h"
#include "components/uifont.h"
#include "core/error.h"
#include "core/wording.h"
#include "dialogs/uguanyu.h"
#include "dialogs/uset.h"
#include "monitor/configfile.h"
#include "monitor/connection.h"
#include "monitor/datasource.h"
#include "monitor/faultadvice.h"
#include "monitor/passwordsource.h"
#include "monitor/programfiles.h"
#include "monitor/query.h"
#include "monitor/requestdatabase.h"
#include "monitor/requestgrids.h"
#include "platform/audiooutput.h"
#include "platform/connectivity.h"
#include "platform/driverpreload.h"
#include "platform/foreground.h"
#include "ui_Unit2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QShowEvent>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QWindow>

qint32 dengdai = 0;
qint32 fuwuzhong = 0;
qint32 shijian = 0;
Query* qery2 = nullptr;

namespace {

const QString trayHint = QStringLiteral("报修提示");

// How long after a tray click a close from the window manager counts as
// asked for before it: far less than a hand needs to reach the close button.
constexpr qint64 staleCloseMs = 500;

} // namespace

TMAIN::TMAIN(const QString& directory, QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TMAIN>())
    , m_directory(QDir::cleanPath(directory))
{
    // The keyring answers on its own thread while the window builds itself,
    // and the first pass finds the password read rather than waiting for it.
    m_password = new PasswordSource(this);
    m_password->readAhead();
    // So do the sound system's library and the database driver, some twenty
    // libraries the first pass would otherwise load while the window waits;
    // then the connections to the sound server and, as soon as the keyring
    // has answered, to the database, which the first pass takes over.
    con1 = new Connection(this);
    m_libraryLoad.reset(QThread::create([this] {
        AudioOutput::loadLibrary();
        DriverPreload::load(RequestDatabase::driverName.toUtf8().constData());
        if (DriverPreload::connectsAhead()) {
            AudioOutput::connectAhead();
            connectAhead();
        }
    }));
    m_libraryLoad->setObjectName(QStringLiteral("tavrix-load")); // its name in ps and perf
    m_libraryLoad->start();
    // The window's face and colours before its widgets are made, so they are
    // made in them: set afterwards, each widget measured itself twice, the
    // first time in a face it never shows.
    setFont(UiFont::pixels(12));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    ui->setupUi(this);
    setUpLayout();
    createDataAccess();
    createTrayIcon();
    createTimers();
    connectMenus();
    createStatusBar();

    ErrorReport::setOwner(this);
    ErrorReport::setAdvisor(&FaultAdvice::forMessage);
    FormCreate();
}

TMAIN::~TMAIN()
{
    m_libraryLoad->wait();
    ErrorReport::setOwner(nullptr);
    ErrorReport::setAdvisor(nullptr);
    if (qery2 && qery2->parent() == this)
        qery2 = nullptr; // deleted with the window
}

void TMAIN::createDataAccess()
{
    qry1 = new Query(this);
    qry1->setConnection(con1);
    ds1 = new DataSource(this);
    ds1->setDataSet(qry1);
    ui->dbgrd1->setModel(ds1);
    ds2 = new DataSource(this); // bound to qery2 by the refresh
    mp1 = new AlertPlayer(this);
    // A pass that failed for want of the password (none read yet, or the one
    // held refused) runs again once the keyring answers, rather than a whole
    // poll period later. One that failed on something else would only fail again.
    connect(m_password, &PasswordSource::answered, this, [this] {
        if (m_passWantsPassword && !con1->isConnected())
            tmr1Timer();
    });
}

void TMAIN::createTrayIcon()
{
    // Hidden until a pass of init gives it its picture and hint.
    TrayIcon1 = new QSystemTrayIcon(this);
    // The tray menu has no parent window: a dialog open over the main window
    // blocks only that window, and the tray (menu included) keeps answering.
    pm1 = std::make_unique<QMenu>();
    pm1->addAction(ui->N5);
    pm1->addAction(ui->N6);
    // The tray shows pm1 on a right click by itself.
    TrayIcon1->setContextMenu(pm1.get());
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            TrayIcon1Click();
    });
}

void TMAIN::createTimers()
{
    // Every 30 s until a pass of init sets the period from config.ini.
    tmr1 = new IntervalTimer(30000, this);
    // Queued: a tick's waits (a connect, a statement) begin only after the
    // window system's news of this turn of the loop, so a display that went
    // away during the last wait ends the program now, not after one more wait.
    connect(tmr1, &IntervalTimer::timeout, this, &TMAIN::tmr1Timer, Qt::QueuedConnection);
    tmr2 = new QTimer(this);
    connect(tmr2, &QTimer::timeout, this, &TMAIN::tmr2Timer);
    tmr2->start(100);
}

void TMAIN::connectMenus()
{
    connect(ui->N2, &QAction::triggered, this, &TMAIN::N2Click);
    connect(ui->N3, &QAction::triggered, this, &TMAIN::N3Click);
    connect(ui->N4, &QAction::triggered, this, &TMAIN::N4Click);
    connect(ui->N5, &QAction::triggered, this, &TMAIN::N5Click);
    connect(ui->N6, &QAction::triggered, this, &TMAIN::N6Click);
    connect(ui->N7, &QAction::triggered, this, &TMAIN::N7Click);
}

void TMAIN::createStatusBar()
{
    // The note that the lists are out of date; shown only while they are. Cut
    // to the window's width, the whole note in its tooltip.
    m_staleNote = new ElidedLabel(this);
    statusBar()->addWidget(m_staleNote, 1);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->hide();
}

void TMAIN::setUpLayout()
{
    // The headline, sized to its text. It fills its own background (set in
    // Unit2.ui), so each step repaints only what moved.
    ui->lbl1->setFont(UiFont::pixels(60));
    ui->lbl1->setForegroundRole(QPalette::WindowText);
    ui->lbl1->adjustSize();
    RequestGrids::setUp(ui->dbgrd1);
    RequestGrids::setUp(ui->dbgrd2);

    // 942 x 604 of client area under the menu, centred on the work area.
    resize(942, 604 + ui->mm1->sizeHint().height());
    if (const QScreen* area = screen())
        move(area->availableGeometry().center() - rect().center());
}

void TMAIN::connectAhead()
{
    const std::optional<QString> password = m_password->firstAnswer(PasswordSource::answerWaitMs);
    if (!password)
        return;
    try {
        // Only where the first pass will get as far as its connect, with the
        // settings it will read: a period it takes, a sound file to open.
        const IniFile config = ConfigFile::open(m_directory);
        (void)IntegerText::toUnsigned(
            IntegerText::multiply(IntegerText::toInt(ConfigFile::intervalText(config)), 1000));
        if (!QFileInfo::exists(ProgramFiles::soundPath(m_directory)))
            return;
        RequestDatabase::Settings settings = ConfigFile::databaseSettings(config);
        settings.password = *password;
        con1->openAhead(RequestDatabase::connectionString(settings));
    } catch (const Error&) {
        // The first pass meets the same error and reports it.
    }
}

void TMAIN::FormCreate()
{
    try {
        init();
    } catch (const PasswordPending&) {
        // Nothing to report yet: the window shows, its status bar says what it
        // waits for, and the pass runs again when the keyring answers.
    } catch (const Error& error) {
        // The window is not visible yet; it is created all the same once the report is dismissed.
        ErrorReport::show(error.message());
    }
    m_creating = false;
    // What was connected ahead and not taken by the pass (it stopped before
    // it) is not kept for a later one.
    con1->dropAhead();
    AudioOutput::dropAhead();
}

void TMAIN::init()
{
    m_passWantsPassword = false;
    try {
        runInitSteps();
        m_passFailure.clear();
    } catch (const Error& error) {
        if (dynamic_cast<const PasswordPending*>(&error))
            m_passWantsPassword = true;
        // An unreadable config.ini reads as an empty one: the report keeps the
        // error that follows from that, the status line names the cause.
        const QString unreadable = ConfigFile::readFault(ConfigFile::open(m_directory));
        m_passFailure = unreadable.isEmpty() ? error.message() : unreadable;
        throw;
    }
}

void TMAIN::runInitSteps()
{
    // 1. The poll interval.
    shijian = IntegerText::toInt(ConfigFile::intervalText(ConfigFile::open(m_directory)));

    // 2. Its period in milliseconds.
    tmr1->setPeriod(IntegerText::toUnsigned(IntegerText::multiply(shijian, 1000)));

    // 3. The alert sound.
    mp1->setFileName(ProgramFiles::soundPath(m_directory));
    mp1->open();

    // 4. A fresh connection with freshly read settings. The old settings go
    // first, so a pass that fails here leaves nothing for a later refresh to
    // reconnect with.
    if (con1->isConnected())
        con1->close();
    con1->setConnectionString(QString());
    RequestDatabase::Settings settings = ConfigFile::databaseSettings(ConfigFile::open(m_directory));
    settings.password = m_password->password(); // never waits long on the keyring
    con1->setConnectionString(RequestDatabase::connectionString(settings));
    try {
        con1->open();
    } catch (const Error&) {
        // The server's "Access denied for user": the password may have
        // changed in another keyring item than the one read.
        if (con1->failureCode() == QLatin1String("1045")) {
            m_password->loginRefused();
            m_passWantsPassword = true;
        }
        throw;
    }

    // 5. The query for the waiting grid.
    if (!qery2)
        qery2 = new Query(this);
    qery2->setConnection(con1);

    // 6. The tray icon. Given again only when it changed: each setting
    // repaints the tray's icon (and tells a StatusNotifierItem host over D-Bus).
    const QIcon icon = QApplication::windowIcon();
    if (TrayIcon1->icon().cacheKey() != icon.cacheKey())
        TrayIcon1->setIcon(icon);
    showTrayHint();
    if (m_creating && QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The window's first pass, on X11: the icon comes up just after the
        // window's first paint, so the window is not kept waiting for the
        // tray's set-up (the icon's own window, its docking); a window not
        // shown by then gets it all the same.
        m_trayAfterPaint = true;
        QTimer::singleShot(trayLatestMs, this, &TMAIN::showTrayAfterPaint);
    } else {
        m_trayAfterPaint = false;
        TrayIcon1->setVisible(true);
    }
}

void TMAIN::showTrayAfterPaint()
{
    if (QWindow* window = windowHandle())
        window->removeEventFilter(this);
    if (!m_trayAfterPaint)
        return;
    m_trayAfterPaint = false;
    TrayIcon1->setVisible(true);
}

bool TMAIN::eventFilter(QObject* watched, QEvent* event)
{
    // The window is painted as it is exposed: the icon follows once that is done.
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
        QTimer::singleShot(0, this, &TMAIN::showTrayAfterPaint);
    return QMainWindow::eventFilter(watched, event);
}

void TMAIN::jiance()
{
    GridHold accepted(ui->dbgrd1, qry1, RequestGrids::List::Accepted);
    GridHold waiting(ui->dbgrd2, qery2, RequestGrids::List::Waiting);
    refresh(accepted, waiting);
}

void TMAIN::refresh(GridHold& accepted, GridHold& waiting)
{
    try {
        qry1->reopen(RequestDatabase::waitingCountSql());
        dengdai = qry1->recordCount();
        if (dengdai > 0)
            mp1->play();

        qry1->reopen(RequestDatabase::acceptedListSql());

        if (!qery2)
            throw Error(Wording::waitingListHasNoQuery());
        qery2->reopen(RequestDatabase::waitingListSql());
        // The grids take the new results before their widths are set.
        accepted.release(true);
        waiting.release(true);
        ds2->setDataSet(qery2);
        if (ui->dbgrd2->model() != ds2)
            ui->dbgrd2->setModel(ds2);

        fuwuzhong = qry1->recordCount();

        RequestGrids::setColumnWidths(ui->dbgrd1, qry1, RequestGrids::List::Accepted);
        RequestGrids::setColumnWidths(ui->dbgrd2, qery2, RequestGrids::List::Waiting);
        showListsCurrent();
    } catch (const Error& error) {
        // A refresh never reports in a box: whatever the earlier steps assigned
        // stays, and the window and the tray hint say the lists are out of date.
        // Without a connection string the cause is the pass that failed before
        // setting one up: name that, not its consequence.
        const bool passFailed = !con1->hasConnectionString() && !m_passFailure.isEmpty();
        showListsOutOfDate(passFailed ? m_passFailure : error.message());
    } catch (const std::exception& error) {
        showListsOutOfDate(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showListsOutOfDate(QString());
    }
}

void TMAIN::showListsOutOfDate(const QString& reason)
{
    if (!m_staleSince.isValid())
        m_staleSince = QDateTime::currentDateTime();
    const QString since = m_staleSince.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A reason can be as long as a setting's value: the note keeps its start
    // and end, as the report's box does, and says in Chinese what to do when
    // the reason itself is the driver's or the sound's own text.
    const QString shown = ErrorReport::shortened(reason);
    m_staleReason = shown;
    const QString advice = FaultAdvice::forMessage(reason);
    m_staleNote->setFullText(advice.isEmpty() ? Wording::listsOutOfDate(since, shown)
                                              : Wording::listsOutOfDateExplained(since, advice, shown));
    statusBar()->show();
    showTrayHint();
}

void TMAIN::showListsCurrent()
{
    if (!m_staleSince.isValid())
        return;
    m_staleSince = QDateTime();
    m_staleReason.clear();
    m_staleNote->setFullText(QString());
    statusBar()->hide();
    showTrayHint();
}

void TMAIN::showTrayHint()
{
    QString hint = trayHint;
    if (m_staleSince.isValid())
        hint = (trayHint + u'\n' + Wording::listsOutOfDateHint(m_staleReason)).left(127); // the tray keeps at most 127
    if (TrayIcon1->toolTip() != hint)
        TrayIcon1->setToolTip(hint);
}

QString TMAIN::listsOutOfDateNote() const
{
    return m_staleSince.isValid() ? m_staleNote->fullText() : QString();
}

bool TMAIN::cewang() const
{
    return Connectivity::isConnected();
}

void TMAIN::tmr1Timer()
{
    try {
        if (!cewang())
            return;
    } catch (const Error& error) {
        showListsOutOfDate(error.message()); // not known to be offline; the next tick asks again
        return;
    }
    // The pass's disconnect closes the queries and the refresh opens them
    // again: the grids see one change, at the refresh (or at the end of a
    // tick whose pass failed).
    GridHold accepted(ui->dbgrd1, qry1, RequestGrids::List::Accepted);
    GridHold waiting(ui->dbgrd2, qery2, RequestGrids::List::Waiting);
    try {
        init();
    } catch (const PasswordPending& pending) {
        showListsOutOfDate(pending.message()); // no report: the answer runs the pass again
        return;
    } catch (const Error& error) {
        ErrorReport::post(error.message());
        showListsOutOfDate(m_passFailure); // this tick refreshes nothing
        return;
    }
    refresh(accepted, waiting);
}

void TMAIN::tmr2Timer()
{
    QLabel* headline = ui->lbl1;
    const QString text = QString::number(dengdai) + QStringLiteral("人等待中,") + QString::number(fuwuzhong)
        + QStringLiteral("人服务中");
    if (headline->text() != text) {
        headline->setText(text);
        headline->adjustSize();
    }
    if (headline->x() > -500)
        headline->move(headline->x() - 10, headline->y());
    else
        headline->move(frameGeometry().width(), headline->y());
}

int TMAIN::headlineLeftAfter(int left, int outerWidth, qint64 steps)
{
    // Steps that move 10 px left from x until the left edge is at or past -500.
    const auto stepsToEdge = [](qint64 x) { return x > -500 ? (x + 500 + 9) / 10 : 0; };
    const qint64 first = stepsToEdge(left);
    if (steps <= first)
        return int(left - 10 * steps);
    // The step after those re-enters at the outer width; from there the crawl repeats.
    steps -= first + 1;
    return int(outerWidth - 10 * (steps % (stepsToEdge(outerWidth) + 1)));
}

void TMAIN::pauseHeadline()
{
    if (!tmr2->isActive())
        return;
    tmr2->stop();
    m_headlinePaused.start();
}

void TMAIN::resumeHeadline()
{
    if (tmr2->isActive() || !m_headlinePaused.isValid())
        return;
    const qint64 steps = m_headlinePaused.elapsed() / tmr2->interval();
    m_headlinePaused.invalidate();
    if (steps > 0) {
        // As the last of those steps leaves it: the counts, and the place the crawl has reached.
        QLabel* headline = ui->lbl1;
        const int left = headlineLeftAfter(headline->x(), frameGeometry().width(), steps);
        tmr2Timer();
        headline->move(left, headline->y());
    }
    tmr2->start();
}

void TMAIN::FormShow()
{
    jiance();
}

void TMAIN::showAtStart()
{
    // On X11, showing sends the map request and waits for the server to take
    // it; the window manager then frames the window while the refresh runs
    // here, and the first paint waits for the server's expose, which the loop
    // takes after the refresh. Elsewhere a window may be painted while it is
    // being shown: the refresh runs first, as the showing's own.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        showMaximized();
        return;
    }
    m_refreshAfterShow = true;
    showMaximized();
    m_refreshAfterShow = false;
    if (!isVisible())
        return;
    try {
        FormShow(); // as from the show event, whose errors the application reports
    } catch (const Error& error) {
        ErrorReport::post(error.message());
    }
}

void TMAIN::TrayIcon1Click()
{
    if (isVisible() && !isMinimized())
        m_clickedWhileShown.start();
    showMaximized(); // runs FormShow when the window was hidden
    raise();
    // A dialog or box open over the window comes to the front with it, the one
    // awaiting an answer on top: the window raised alone would hide them.
    QWidget* front = this;
    QList<QWidget*> above;
    for (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this;
         modal = modal->parentWidget() ? modal->parentWidget()->window() : nullptr)
        above.prepend(modal);
    for (QWidget* dialog : above) {
        dialog->raise();
        front = dialog;
    }
    front->activateWindow();
    Foreground::bringToFront(std::uintptr_t(front->winId()));
}

// 系统 → 设置
void TMAIN::N2Click()
{
    Tfset dialog(m_directory, this);
    dialog.setWindowModality(Qt::WindowModal); // modal to this window, not to the tray
    dialog.exec();
}

// 系统 → 关于
void TMAIN::N3Click()
{
    Tguanyu dialog(this);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.exec();
}

// 系统 → 退出
void TMAIN::N4Click()
{
    endProgram();
}

// Tray menu → 关于
void TMAIN::N5Click()
{
    N3Click();
}

// Tray menu → 退出
void TMAIN::N6Click()
{
    endProgram();
}

// 立即刷新
void TMAIN::N7Click()
{
    jiance();
}

void TMAIN::endProgram()
{
    // exit() leaves every running event loop, open dialogs' included; quit() would
    // first ask the windows to close, which this one refuses.
    m_ended = true;
    TrayIcon1->hide();
    QCoreApplication::exit(0);
}

void TMAIN::FormCloseQuery(QCloseEvent* event)
{
    // A log-off or shutdown closes the window while the session is being saved;
    // once that request is over (a cancelled log-off included) closing hides again.
    if (qApp->isSavingSession()) {
        event->accept();
        return;
    }
    // A close the window manager delivers just after a tray click that found
    // the window shown was asked for before the click: passed on by the
    // window manager, it may arrive after a click sent straight to the
    // program, and would hide what the click asked to see.
    if (m_clickedWhileShown.isValid() && m_clickedWhileShown.elapsed() < staleCloseMs) {
        event->ignore();
        return;
    }
    // Straight to the tray when there is one: asking the window manager to
    // iconify a window that is about to be withdrawn races with it.
    if (canHideInTray())
        hide();
    setWindowState(windowState() | Qt::WindowMinimized);
    event->ignore();
}

void TMAIN::FormResize()
{
    // Hidden once the state change has been handled, so the window system
    // sees the minimisation finished before the window goes.
    if (isMinimized() && isVisible() && canHideInTray())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && isVisible())
                hide();
        });
}

bool TMAIN::canHideInTray() const
{
    // A hidden window comes back only through the tray icon: without a tray on
    // the desktop, or before a pass has shown the icon, the window stays
    // minimised on the taskbar. The tray can come and go, so ask each time.
    return QSystemTrayIcon::isSystemTrayAvailable() && TrayIcon1->isVisible();
}

void TMAIN::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!isMinimized())
        resumeHeadline();
    if (m_trayAfterPaint && windowHandle())
        windowHandle()->installEventFilter(this);
    if (!event->spontaneous() && !m_refreshAfterShow)
        FormShow();
}

void TMAIN::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    pauseHeadline();
}

void TMAIN::closeEvent(QCloseEvent* event)
{
    FormCloseQuery(event);
}

void TMAIN::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        if (isMinimized())
            pauseHeadline();
        else if (isVisible())
            resumeHeadline();
        FormResize();
    }
}
