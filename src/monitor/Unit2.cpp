#include "monitor/Unit2.h"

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
#include "platform/integertext.h"
#include "platform/intervaltimer.h"
#include "ui_Unit2.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTableView>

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

// Sets a flag for the lifetime of a scope.
class Busy
{
public:
    explicit Busy(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~Busy() { m_flag = false; }

private:
    bool& m_flag;
};

} // namespace

TMAIN::TMAIN(const QString& directory, QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::TMAIN)
    , m_directory(QDir::cleanPath(directory))
{
    ui->setupUi(this);

    con1 = new Connection(this);
    qry1 = new Query(this);
    qry1->setConnection(con1);
    ds1 = new DataSource(this);
    ds1->setDataSet(qry1);
    ui->dbgrd1->setModel(ds1);
    ds2 = new DataSource(this);
    mp1 = new AlertPlayer(this);
    TrayIcon1 = new QSystemTrayIcon(this);

    tmr1 = new IntervalTimer(30000, this);
    connect(tmr1, &IntervalTimer::timeout, this, &TMAIN::tmr1Timer);
    connect(ui->N7, &QAction::triggered, this, &TMAIN::N7Click);

    FormCreate();
}

TMAIN::~TMAIN()
{
    delete ui;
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
    Busy busy(m_polling);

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
    con1->setLoginPrompt(false);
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
    Busy busy(m_polling);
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
    // A tick that arrives while a pass waits for the keyring or the player is dropped.
    if (m_polling)
        return;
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

void TMAIN::FormShow()
{
    jiance();
}

void TMAIN::N7Click()
{
    jiance();
}

void TMAIN::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}
