#include "monitor/Unit2.h"

#include "dialogs/uguanyu.h"
#include "dialogs/uset.h"
#include "monitor/configfile.h"
#include "monitor/connection.h"
#include "monitor/datasource.h"
#include "monitor/query.h"
#include "monitor/requestdatabase.h"
#include "platform/alertplayer.h"
#include "platform/connectivity.h"
#include "platform/credentialstore.h"
#include "platform/error.h"
#include "platform/errorreport.h"
#include "platform/foreground.h"
#include "platform/integertext.h"
#include "platform/intervaltimer.h"
#include "ui_Unit2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>

qint32 dengdai = 0;
qint32 fuwuzhong = 0;
qint32 shijian = 0;
Query* qery2 = nullptr;

namespace {

// Pixel widths of the leading columns; the last column ("内容") keeps its own.
constexpr int acceptedWidths[] = { 300, 100, 100, 100, 150, 150, 150 };
constexpr int waitingWidths[] = { 300, 100, 100, 100, 150 };

template <std::size_t N>
void setColumnWidths(QTableView* grid, const int (&widths)[N])
{
    const int columns = grid->model() ? grid->model()->columnCount() : 0;
    for (int i = 0; i < int(N) && i < columns; ++i)
        grid->setColumnWidth(i, widths[i]);
}

// The window's face; the CJK family covers the Chinese text where Segoe UI has no glyphs.
QFont windowFont(int pixelSize)
{
    QFont font;
    font.setFamilies(
        { QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei UI") });
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

TMAIN::TMAIN(const QString& directory, QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::TMAIN)
    , m_directory(QDir::cleanPath(directory))
{
    ui->setupUi(this);
    setUpLayout();

    con1 = new Connection(this);
    qry1 = new Query(this);
    qry1->setConnection(con1);
    ds1 = new DataSource(this);
    ds1->setDataSet(qry1);
    ui->dbgrd1->setModel(ds1);
    ds2 = new DataSource(this);
    mp1 = new AlertPlayer(this);
    TrayIcon1 = new QSystemTrayIcon(this);
    // The tray menu has no parent window: a dialog open over the main window
    // blocks only that window, and the tray (menu included) keeps answering.
    pm1 = new QMenu;
    pm1->addAction(ui->N5);
    pm1->addAction(ui->N6);
    // The tray shows pm1 on a right click by itself.
    TrayIcon1->setContextMenu(pm1);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            TrayIcon1Click();
    });

    tmr1 = new IntervalTimer(30000, this);
    connect(tmr1, &IntervalTimer::timeout, this, &TMAIN::tmr1Timer);
    tmr2 = new QTimer(this);
    connect(tmr2, &QTimer::timeout, this, &TMAIN::tmr2Timer);
    tmr2->start(100);

    connect(ui->N2, &QAction::triggered, this, &TMAIN::N2Click);
    connect(ui->N3, &QAction::triggered, this, &TMAIN::N3Click);
    connect(ui->N4, &QAction::triggered, this, &TMAIN::N4Click);
    connect(ui->N5, &QAction::triggered, this, &TMAIN::N5Click);
    connect(ui->N6, &QAction::triggered, this, &TMAIN::N6Click);
    connect(ui->N7, &QAction::triggered, this, &TMAIN::N7Click);
    // Log-off and shutdown may close the window for good.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { m_sessionEnding = true; });

    ErrorReport::setOwner(this);
    FormCreate();
}

TMAIN::~TMAIN()
{
    ErrorReport::setOwner(nullptr);
    delete pm1;
    delete ui;
}

void TMAIN::setUpLayout()
{
    setFont(windowFont(12));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    // The headline paints its own background, so each step repaints only what moved.
    ui->lbl1->setFont(windowFont(60));
    ui->lbl1->setForegroundRole(QPalette::WindowText);
    ui->lbl1->adjustSize();
    setUpGrid(ui->dbgrd1);
    setUpGrid(ui->dbgrd2);

    // 942 x 604 of client area under the menu, centred on the work area.
    resize(942, 604 + ui->mm1->sizeHint().height());
    if (const QScreen* area = screen())
        move(area->availableGeometry().center() - rect().center());
}

void TMAIN::setUpGrid(QTableView* grid)
{
    QHeaderView* titles = grid->horizontalHeader();
    titles->setSectionsMovable(true);
    titles->setSectionsClickable(true); // titles highlight and take clicks, which sort nothing
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setStretchLastSection(false);
    titles->setFont(windowFont(12));
    grid->setSortingEnabled(false);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void TMAIN::FormCreate()
{
    try {
        init();
    } catch (const Error& error) {
        // The window is not visible yet; it is created all the same once the report is dismissed.
        ErrorReport::show(error.message());
    }
}

void TMAIN::init()
{
    // 1. The poll interval.
    {
        const IniFile config = ConfigFile::open(m_directory);
        shijian = IntegerText::toInt(config.readString(ConfigFile::section, ConfigFile::intervalKey, QString()));
    }

    // 2. Its period in milliseconds.
    tmr1->setPeriod(IntegerText::toUnsigned(IntegerText::multiply(shijian, 1000)));

    // 3. The alert sound.
    mp1->setFileName(QDir(m_directory).filePath(QStringLiteral("tishi.mp3")));
    mp1->open();

    // 4. A fresh connection with freshly read settings.
    if (con1->isConnected())
        con1->close();
    const IniFile config = ConfigFile::open(m_directory);
    RequestDatabase::Settings settings;
    settings.server = config.readString(ConfigFile::section, ConfigFile::serverKey, QString());
    settings.database = config.readString(ConfigFile::section, ConfigFile::databaseKey, QString());
    settings.user = config.readString(ConfigFile::section, ConfigFile::userKey, QString());
    // An empty server would make the driver connect to this machine without a word.
    if (settings.server.trimmed().isEmpty())
        throw Error(QStringLiteral("No database server is set: put its name or address under 服务器 in %1")
                        .arg(QDir::toNativeSeparators(config.fileName())));
    settings.password = CredentialStore::readPassword();
    con1->setConnectionString(RequestDatabase::connectionString(settings));
    con1->open();

    // 5. The query for the waiting grid.
    if (!qery2)
        qery2 = new Query(QCoreApplication::instance());
    qery2->setConnection(con1);

    // 6. The tray icon.
    TrayIcon1->setIcon(QApplication::windowIcon());
    TrayIcon1->setToolTip(QStringLiteral("报修提示"));
    TrayIcon1->setVisible(true);
}

void TMAIN::jiance()
{
    try {
        qry1->close();
        qry1->setSql(RequestDatabase::waitingCountSql());
        qry1->open();
        dengdai = qry1->rowCount();
        if (dengdai > 0)
            mp1->play();

        qry1->close();
        qry1->setSql(RequestDatabase::acceptedListSql());
        qry1->open();

        if (!qery2)
            throw Error(QStringLiteral("The waiting list has no query yet."));
        qery2->close();
        qery2->setSql(RequestDatabase::waitingListSql());
        qery2->open();
        ds2->setDataSet(qery2);
        if (ui->dbgrd2->model() != ds2)
            ui->dbgrd2->setModel(ds2);

        fuwuzhong = qry1->rowCount();

        setColumnWidths(ui->dbgrd1, acceptedWidths);
        setColumnWidths(ui->dbgrd2, waitingWidths);
    } catch (...) {
        // A refresh never reports: whatever the earlier steps assigned stays.
    }
}

bool TMAIN::cewang() const
{
    return Connectivity::isConnected();
}

void TMAIN::tmr1Timer()
{
    if (!cewang())
        return;
    try {
        init();
    } catch (const Error& error) {
        ErrorReport::post(error.message());
        return;
    }
    jiance();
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

void TMAIN::FormShow()
{
    jiance();
}

void TMAIN::TrayIcon1Click()
{
    showMaximized(); // runs FormShow when the window was hidden
    raise();
    activateWindow();
    Foreground::bringToFront(std::uintptr_t(winId()));
}

void TMAIN::N2Click()
{
    Tfset dialog(m_directory, this);
    dialog.setWindowModality(Qt::WindowModal); // modal to this window, not to the tray
    dialog.exec();
}

void TMAIN::N3Click()
{
    Tguanyu dialog(this);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.exec();
}

void TMAIN::N4Click()
{
    endProgram();
}

void TMAIN::N5Click()
{
    N3Click();
}

void TMAIN::N6Click()
{
    endProgram();
}

void TMAIN::N7Click()
{
    jiance();
}

void TMAIN::endProgram()
{
    // exit() leaves every running event loop, open dialogs' included; quit() would
    // first ask the windows to close, which this one refuses.
    TrayIcon1->hide();
    QCoreApplication::exit(0);
}

void TMAIN::FormCloseQuery(QCloseEvent* event)
{
    if (m_sessionEnding) {
        event->accept();
        return;
    }
    // Straight to the tray when there is one: asking the window manager to
    // iconify a window that is about to be withdrawn races with it.
    if (trayAvailable())
        hide();
    setWindowState(windowState() | Qt::WindowMinimized);
    event->ignore();
}

void TMAIN::FormResize()
{
    // Hidden once the state change has been handled, so the window system
    // sees the minimisation finished before the window goes.
    if (isMinimized() && isVisible() && trayAvailable())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && isVisible())
                hide();
        });
}

bool TMAIN::trayAvailable()
{
    // Without any tray on the desktop a hidden window could never come back: it
    // then stays minimised on the taskbar. The tray can come and go, so ask each time.
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TMAIN::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TMAIN::closeEvent(QCloseEvent* event)
{
    FormCloseQuery(event);
}

void TMAIN::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        FormResize();
}
