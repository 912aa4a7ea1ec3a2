// The initialisation pass, the refresh pass and the poll tick of the main
// window, against the real MariaDB server, keyring and audio sink.

#include "components/alertplayer.h"
#include "components/intervaltimer.h"
#include "core/error.h"
#include "core/nativepath.h"
#include "core/wording.h"
#include "descriptorstaken.h"
#include "generallog.h"
#include "monitor/Unit2.h"
#include "monitor/connection.h"
#include "monitor/datasource.h"
#include "monitor/query.h"
#include "monitor/requestdatabase.h"
#include "platform/credentialstore.h"
#include "platform/gbk.h"
#include "soundserver.h"
#include "testsupport.h"
#include "ui_Unit2.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

QStringList columnTitles(QTableView* grid)
{
    QStringList titles;
    if (!grid->model())
        return titles;
    for (int i = 0; i < grid->model()->columnCount(); ++i)
        titles << grid->model()->headerData(i, Qt::Horizontal).toString();
    return titles;
}

// Every cell a model answers with, row by row, the titles first.
QStringList cells(const QAbstractItemModel& model)
{
    QStringList texts;
    for (int c = 0; c < model.columnCount(); ++c)
        texts << model.headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            texts << model.index(r, c).data().toString();
    return texts;
}

// Qt's model checker on both grids' models: the test fails at the first
// signal or answer that breaks a model's promises to its views.
struct GridCheckers
{
    explicit GridCheckers(const TMAIN& window)
        : accepted(window.ds1, QAbstractItemModelTester::FailureReportingMode::QtTest)
        , waiting(window.ds2, QAbstractItemModelTester::FailureReportingMode::QtTest)
    {
    }
    QAbstractItemModelTester accepted;
    QAbstractItemModelTester waiting;
};

bool runMariadbScript(const QString& command)
{
    return QProcess::execute(
               QStringLiteral("bash"), { QStringLiteral(SOURCE_DIR "/scripts/services/mariadb.sh"), command })
        == 0;
}

// The tests run as root, who reads any file: while this lives, this thread
// (the window's) reads files by their modes, as a desk user does.
class FileModesHeld
{
public:
    FileModesHeld()
    {
        ::syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct lowered[2] = { m_saved[0], m_saved[1] };
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &m_header, lowered);
    }
    ~FileModesHeld() { ::syscall(SYS_capset, &m_header, m_saved); }

private:
    __user_cap_header_struct m_header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_saved[2] {};
};

} // namespace

class TestPollCycle : public QObject
{
    Q_OBJECT

private:
    QString m_database;
    QString m_oldLayout;
    QTemporaryDir m_dir;

    // Logins as the reader since offset, once a moment has passed for one
    // still on its way (a connect takes a few milliseconds).
    static qsizetype loginsSince(qint64 offset)
    {
        const QString log = requireEnv("TAVRIX_RUN") + QStringLiteral("/mariadb/general.log");
        QTest::qWait(300);
        return GeneralLog::sessionsSince(log, offset, readerUser).size();
    }
    static qint64 logSize()
    {
        return GeneralLog::size(requireEnv("TAVRIX_RUN") + QStringLiteral("/mariadb/general.log"));
    }

    void configure(const QString& interval, const QString& database = {}, const QString& server = {})
    {
        writeConfig(
            m_dir.path(), interval, server.isNull() ? dbHost() : server, database.isNull() ? m_database : database);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet("TAVRIX_OFFLINE_CHILD"))
            return;
        requireTestBed();
        m_database = createDatabase(QStringLiteral("requests.sql"));
        m_oldLayout = createDatabase(QStringLiteral("no-jiedantime.sql"));
        CredentialStore::writePassword(readerPassword);
        copySound(m_dir.path());
    }

    void init()
    {
        resetProgramWideValues();
        copySound(m_dir.path());
    }

    void startUpRefreshFillsCountsGridsAndWidths()
    {
        BoxWatcher reports;
        configure(QStringLiteral("60"));
        TMAIN window(m_dir.path());
        GridCheckers checkers(window);
        QCOMPARE(reports.texts, QStringList());
        QCOMPARE(window.tmr1->period(), 60000u);
        QVERIFY(window.con1->isConnected());
        QTRY_VERIFY(window.TrayIcon1->isVisible());
        QCOMPARE(window.TrayIcon1->toolTip(), QStringLiteral("报修提示"));

        window.show(); // showing runs the refresh
        QCOMPARE(dengdai, 3);
        QCOMPARE(fuwuzhong, 2);
        QCOMPARE(columnTitles(window.ui->dbgrd1),
            (QStringList { "单位", "姓名", "电话", "状态", "报修时间", "接单时间", "服务人", "内容" }));
        QCOMPARE(columnTitles(window.ui->dbgrd2), (QStringList { "单位", "姓名", "电话", "状态", "报修时间", "内容" }));
        QCOMPARE(gridRows(window.ui->dbgrd1), 2);
        QCOMPARE(gridRows(window.ui->dbgrd2), 3);
        const QList<int> accepted { 300, 100, 100, 100, 150, 150, 150 };
        for (int i = 0; i < accepted.size(); ++i)
            QCOMPARE(window.ui->dbgrd1->columnWidth(i), accepted.at(i));
        const QList<int> waiting { 300, 100, 100, 100, 150 };
        for (int i = 0; i < waiting.size(); ++i)
            QCOMPARE(window.ui->dbgrd2->columnWidth(i), waiting.at(i));
        QTRY_VERIFY(window.mp1->isPlaying()); // requests are waiting
    }

    // The accepted-list statement fails on this layout: the refresh stops there.
    void tableWithoutAcceptanceColumns()
    {
        BoxWatcher reports;
        configure(QStringLiteral("60"), m_oldLayout);
        TMAIN window(m_dir.path());
        fuwuzhong = 7;
        window.jiance();
        QCOMPARE(dengdai, 1);
        QCOMPARE(fuwuzhong, 7);
        QCOMPARE(gridRows(window.ui->dbgrd1), 0);
        QCOMPARE(gridRows(window.ui->dbgrd2), 0);
        QVERIFY(reports.texts.isEmpty()); // a refresh never reports

        // The waiting list itself still works on this layout.
        Query waitingList;
        waitingList.setConnection(window.con1);
        waitingList.setSql(RequestDatabase::waitingListSql());
        waitingList.open();
        QCOMPARE(waitingList.rowCount(), 1);
    }

    void failingFirstQueryKeepsCountsAndWaitingGrid()
    {
        BoxWatcher reports;
        configure(QStringLiteral("60"));
        TMAIN window(m_dir.path());
        GridCheckers checkers(window);
        window.jiance();
        QCOMPARE(dengdai, 3);
        QVERIFY(rootSql(QStringLiteral("RENAME TABLE tavrix TO tavrix_away"), m_database));
        window.jiance();
        QVERIFY(rootSql(QStringLiteral("RENAME TABLE tavrix_away TO tavrix"), m_database));
        QCOMPARE(dengdai, 3);
        QCOMPARE(fuwuzhong, 2);
        QCOMPARE(gridRows(window.ui->dbgrd1), 0);
        QCOMPARE(gridRows(window.ui->dbgrd2), 3);
        QVERIFY(reports.texts.isEmpty());
    }

    // A tick closes both queries (the pass's disconnect) and opens them again,
    // a refresh closes and opens each. A grid that would look the same after
    // that (the same rows, nothing selected or current, columns in place, at
    // its start) is not told; any other is, as before.
    void gridsChangeOnlyWhenTheyWouldLookDifferent()
    {
        BoxWatcher reports;
        configure(QStringLiteral("60"));
        TMAIN window(m_dir.path());
        GridCheckers checkers(window);
        window.show();
        QTableView* accepted = window.ui->dbgrd1;
        QTableView* waiting = window.ui->dbgrd2;
        QSignalSpy acceptedResets(accepted->model(), &QAbstractItemModel::modelReset);
        QSignalSpy waitingResets(waiting->model(), &QAbstractItemModel::modelReset);
        const auto told = [&] {
            const QList<bool> result { !acceptedResets.isEmpty(), !waitingResets.isEmpty() };
            acceptedResets.clear();
            waitingResets.clear();
            return result;
        };

        window.tmr1Timer();
        window.N7Click();
        QCOMPARE(told(), (QList<bool> { false, false }));
        QCOMPARE(gridRows(accepted), 2);
        QCOMPARE(gridRows(waiting), 3);
        QCOMPARE(accepted->columnWidth(6), 150);
        QCOMPARE(waiting->columnWidth(4), 150);

        // New rows reach their grid, whose widths are set after them.
        QVERIFY(rootSql(QStringLiteral("INSERT INTO tavrix (danwei, static) VALUES ('新单位', '报修中')"), m_database));
        window.tmr1Timer();
        QVERIFY(rootSql(QStringLiteral("DELETE FROM tavrix WHERE danwei = '新单位'"), m_database));
        QCOMPARE(told(), (QList<bool> { false, true }));
        QCOMPARE(gridRows(waiting), 4);
        QCOMPARE(waiting->columnWidth(4), 150);
        window.N7Click();
        QCOMPARE(told(), (QList<bool> { false, true }));

        // The refresh clears a selection, puts moved columns back and the
        // grid at its start, even when the rows are the same.
        accepted->selectRow(1);
        waiting->horizontalHeader()->moveSection(0, 2);
        waiting->horizontalScrollBar()->setValue(waiting->horizontalScrollBar()->maximum());
        QVERIFY(waiting->horizontalScrollBar()->value() > 0);
        window.N7Click();
        QCOMPARE(told(), (QList<bool> { true, true }));
        QVERIFY(!accepted->selectionModel()->hasSelection());
        QVERIFY(!waiting->horizontalHeader()->sectionsMoved());
        QCOMPARE(waiting->horizontalScrollBar()->value(), 0);
        QCOMPARE(gridRows(waiting), 3);

        // A tick whose pass fails at the connect still leaves both grids empty.
        configure(QStringLiteral("60"), QStringLiteral("no_such_database"));
        window.tmr1Timer();
        QCOMPARE(told(), (QList<bool> { true, true }));
        QCOMPARE(gridRows(accepted), 0);
        QCOMPARE(gridRows(waiting), 0);
        QTRY_COMPARE(reports.texts.size(), 1);
    }

    // While its changes are held, a query's model answers with the result its
    // grid was last told of, whatever the query ran since and however often
    // the grid reads (a dialog's event loop inside a pass would let it paint);
    // nested holds keep it so until the last is released, which tells the
    // grid of the query's own result.
    void heldQueryCannotBeReadAround()
    {
        configure(QStringLiteral("60"));
        TMAIN window(m_dir.path());
        Query query;
        query.setConnection(window.con1);
        DataSource source;
        source.setDataSet(&query);
        QAbstractItemModelTester checker(&source, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTableView grid;
        grid.setModel(&source);
        grid.show();
        query.reopen(RequestDatabase::waitingListSql());
        const QStringList told = cells(source);
        QCOMPARE(source.rowCount(), 3);
        QSignalSpy resets(&source, &QAbstractItemModel::modelReset);

        const auto removeRow
            = qScopeGuard([&] { rootSql(QStringLiteral("DELETE FROM tavrix WHERE danwei = '新单位'"), m_database); });
        QVERIFY(rootSql(QStringLiteral("INSERT INTO tavrix (danwei, static) VALUES ('新单位', '报修中')"), m_database));
        {
            Query::Hold outer(&query);
            {
                Query::Hold inner(&query);
                query.reopen(RequestDatabase::waitingListSql());
                QCOMPARE(query.recordCount(), 4); // the query's own result
                QCOMPARE(cells(source), told);
                QVERIFY(QTest::qWaitForWindowExposed(&grid));
                grid.viewport()->repaint(); // the grid reads while held
                query.close(); // as the pass's disconnect does
                QCOMPARE(cells(source), told);
                query.setSql(RequestDatabase::acceptedListSql());
                query.open();
                QCOMPARE(query.recordCount(), 2);
                QCOMPARE(cells(source), told);
                query.reopen(RequestDatabase::waitingListSql());
            }
            QCOMPARE(cells(source), told); // the outer hold still holds
            QCOMPARE(resets.size(), 0);
        }
        QCOMPARE(resets.size(), 2); // a close and an open, once each
        QCOMPARE(source.rowCount(), 4);
        QVERIFY(cells(source).contains(QStringLiteral("新单位")));

        // Released quiet on the same result, the grid is not told at all.
        {
            Query::Hold hold(&query);
            query.reopen(RequestDatabase::waitingListSql());
            hold.release(true);
        }
        QCOMPARE(resets.size(), 2);
        QCOMPARE(source.rowCount(), 4);
    }

    // A refresh that fails shows no box, but the window's status bar and the
    // tray hint say that the lists are out of date, since when and why, until
    // a refresh succeeds again.
    void failedRefreshSaysListsAreOutOfDate_data()
    {
        QTest::addColumn<QString>("breakIt");
        QTest::addColumn<QString>("mendIt");
        QTest::addColumn<QString>("reason"); // part of the driver's message
        QTest::newRow("table missing") << "RENAME TABLE tavrix TO tavrix_away"
                                       << "RENAME TABLE tavrix_away TO tavrix"
                                       << "tavrix' doesn't exist";
        QTest::newRow("column missing") << "ALTER TABLE tavrix RENAME COLUMN fuwuren TO fuwuren_away"
                                        << "ALTER TABLE tavrix RENAME COLUMN fuwuren_away TO fuwuren"
                                        << "Unknown column 'fuwuren'";
    }
    void failedRefreshSaysListsAreOutOfDate()
    {
        QFETCH(QString, breakIt);
        QFETCH(QString, mendIt);
        QFETCH(QString, reason);
        BoxWatcher reports;
        const QString database = createDatabase(QStringLiteral("requests.sql"));
        configure(QStringLiteral("60"), database);
        TMAIN window(m_dir.path());
        window.jiance();
        QCOMPARE(window.listsOutOfDateNote(), QString());
        QVERIFY(window.statusBar()->isHidden());

        QVERIFY(rootSql(breakIt, database));
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        window.jiance();
        const QString note = window.listsOutOfDateNote();
        QVERIFY2(note.contains(reason), qPrintable(note));
        QVERIFY2(note.startsWith(QStringLiteral("列表未更新:自 ") + today), qPrintable(note)); // since when
        QVERIFY(!window.statusBar()->isHidden());
        const QString hint = window.TrayIcon1->toolTip();
        QVERIFY2(hint.startsWith(QStringLiteral("报修提示\n列表未更新:")) && hint.contains(reason.left(20)),
            qPrintable(hint));
        QVERIFY(hint.size() <= 127);
        window.jiance(); // still failing: the same note, still dated from the first failure
        QCOMPARE(window.listsOutOfDateNote(), note);
        QVERIFY(reports.texts.isEmpty());

        QVERIFY(rootSql(mendIt, database));
        window.jiance();
        QCOMPARE(window.listsOutOfDateNote(), QString());
        QVERIFY(window.statusBar()->isHidden());
        QCOMPARE(window.TrayIcon1->toolTip(), QStringLiteral("报修提示"));
        QCOMPARE(dengdai, 3);
        QCOMPARE(fuwuzhong, 2);
    }

    // A pass that fails before its connect leaves no settings behind: a later
    // refresh ("立即刷新", a restore from the tray) cannot quietly log in again
    // with the previous server and password.
    void failedPassForgetsThePreviousConnection()
    {
        BoxWatcher reports;
        configure(QStringLiteral("60"));
        TMAIN window(m_dir.path());
        window.jiance();
        QCOMPARE(dengdai, 3);
        configure(QStringLiteral("60"), {}, QStringLiteral(""));
        QVERIFY_THROWS_EXCEPTION(Error, window.init());
        dengdai = -1;
        window.N7Click();
        QCOMPARE(dengdai, -1);
        QVERIFY(!window.con1->isConnected());
        QCOMPARE(gridRows(window.ui->dbgrd1), 0);
        QVERIFY(!window.listsOutOfDateNote().isEmpty());
    }

    // A pass that fails before its connect leaves no connection string, and
    // the refreshes after it fail for that reason. The status bar names the
    // pass's own failure, as its report did, at start-up and on a later tick.
    void failedPassIsNamedInTheStatusBar_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("server"); // null: the test server
        QTest::addColumn<QString>("password"); // null: the reader's
        QTest::addColumn<bool>("soundMissing");
        QTest::addColumn<bool>("dropsConnection"); // the pass failed after closing the last connection
        QTest::addColumn<QString>("reason");
        const auto row = [](const char* name, const QString& interval, const QString& server, const QString& password,
                             bool soundMissing, bool dropsConnection, const QString& reason) {
            QTest::newRow(name) << interval << server << password << soundMissing << dropsConnection << reason;
        };
        row("bad 时间", "30s", {}, {}, false, false, "'30s' is not a valid integer value for Integer type");
        row("no sound file", "60", {}, {}, true, false, "No such file or directory");
        row("no server", "60", "", {}, false, true, "没有设置数据库服务器:请在 ");
        row("password the driver cannot take", "60", {}, "a;b}c", false, true,
            "数据库密码同时含有“}”和“;”:MySQL ODBC 5.3 驱动在第一个“}”处结束用花括号括起的值,"
            "所以无法连接数据库服务器");
    }
    void failedPassIsNamedInTheStatusBar()
    {
        QFETCH(QString, interval);
        QFETCH(QString, server);
        QFETCH(QString, password);
        QFETCH(bool, soundMissing);
        QFETCH(bool, dropsConnection);
        QFETCH(QString, reason);
        const auto restore = qScopeGuard([] { CredentialStore::writePassword(readerPassword); });
        const auto breakIt = [&] {
            configure(interval, {}, server);
            CredentialStore::writePassword(password.isNull() ? readerPassword : password);
            if (soundMissing)
                QFile::remove(m_dir.filePath(QStringLiteral("tishi.mp3")));
        };
        const auto mendIt = [&] {
            configure(QStringLiteral("60"));
            CredentialStore::writePassword(readerPassword);
            copySound(m_dir.path());
        };
        BoxWatcher reports;

        // At start-up: the report, then the refresh of the first show.
        breakIt();
        {
            TMAIN window(m_dir.path());
            QCOMPARE(reports.texts.size(), 1);
            QVERIFY2(reports.texts.first().contains(reason), qPrintable(reports.texts.first()));
            window.show();
            const QString note = window.listsOutOfDateNote();
            QVERIFY2(note.contains(reason), qPrintable(note));
            QVERIFY2(note.contains(reports.texts.first().chopped(1)), qPrintable(note)); // the report's text
            QVERIFY2(!note.contains(QStringLiteral("连接字符串")), qPrintable(note));
            QVERIFY2(window.TrayIcon1->toolTip().contains(reason.left(20)), qPrintable(window.TrayIcon1->toolTip()));
        }

        // On a tick after good ones.
        mendIt();
        TMAIN window(m_dir.path());
        window.show();
        QCOMPARE(window.listsOutOfDateNote(), QString());
        breakIt();
        window.tmr1Timer();
        QVERIFY2(window.listsOutOfDateNote().contains(reason), qPrintable(window.listsOutOfDateNote()));
        QTRY_COMPARE(reports.texts.size(), 2);
        QVERIFY2(reports.texts.last().contains(reason), qPrintable(reports.texts.last()));
        // "立即刷新" then: without a connection the note still names the pass;
        // with the last one still open the refresh goes through.
        window.N7Click();
        QCOMPARE(window.con1->isConnected(), !dropsConnection);
        if (dropsConnection)
            QVERIFY2(window.listsOutOfDateNote().contains(reason), qPrintable(window.listsOutOfDateNote()));

        // A pass that succeeds again clears the note.
        mendIt();
        window.tmr1Timer();
        QCOMPARE(window.listsOutOfDateNote(), QString());
        QCOMPARE(reports.texts.size(), 2);
    }

    // Without the waiting-list query (no pass got that far) the refresh stops
    // at the waiting list: the waiting count is published, the other not.
    void refreshWithoutWaitingListQuery()
    {
        BoxWatcher reports;
        configure(QStringLiteral("60"), {}, QStringLiteral("127.0.0.3")); // nothing listens there
        TMAIN window(m_dir.path());
        QCOMPARE(reports.texts.size(), 1);
        QVERIFY(!qery2);
        window.con1->setConnectionString(
            RequestDatabase::connectionString({ dbHost(), m_database, readerUser, readerPassword }));
        fuwuzhong = 9;
        window.jiance();
        QCOMPARE(dengdai, 3);
        QCOMPARE(fuwuzhong, 9);
        QCOMPARE(gridRows(window.ui->dbgrd1), 2); // the accepted list had run
        QCOMPARE(gridRows(window.ui->dbgrd2), 0);
    }

    void intervalSetting_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<uint>("period");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("report");
        QTest::newRow("decimal") << "45" << 45000u << true << "";
        QTest::newRow("sign and leading spaces") << " +45" << 45000u << true << "";
        QTest::newRow("hex with $") << "$1E" << 30000u << true << "";
        QTest::newRow("hex with 0x") << "0x1E" << 30000u << true << "";
        QTest::newRow("zero stops the timer") << "0" << 0u << false << "";
        QTest::newRow("unit suffix") << "30s" << 30000u << true
                                     << "'30s' is not a valid integer value for Integer type.";
        QTest::newRow("blank") << "" << 30000u << true << "'' is not a valid integer value for Integer type.";
        QTest::newRow("too large") << "2147484" << 30000u << true << "Integer overflow.";
        QTest::newRow("negative") << "-1" << 30000u << true << "Range check error.";
        QTest::newRow("eight F digits") << "$FFFFFFFF" << 30000u << true << "Range check error.";
    }
    void intervalSetting()
    {
        QFETCH(QString, interval);
        QFETCH(uint, period);
        QFETCH(bool, running);
        QFETCH(QString, report);
        BoxWatcher reports;
        configure(interval);
        const qint64 offset = logSize();
        TMAIN window(m_dir.path());
        QCOMPARE(window.tmr1->period(), period);
        QCOMPARE(window.tmr1->isRunning(), running);
        // The connect begun while the window builds itself is the pass's own,
        // and there is none where the pass stops before its connect.
        QCOMPARE(loginsSince(offset), report.isEmpty() ? 1 : 0);
        if (report.isEmpty()) {
            QCOMPARE(reports.texts, QStringList());
            QVERIFY(window.con1->isConnected());
        } else {
            QCOMPARE(reports.texts, QStringList { report });
            QCOMPARE(reports.titles, QStringList { QStringLiteral("tst_pollcycle") });
            // The pass stopped before the sound, the connection and the tray icon.
            QVERIFY(!window.mp1->isOpen());
            QVERIFY(!window.con1->isConnected());
            QVERIFY(!window.TrayIcon1->isVisible());
        }
    }

    void missingConfigReportsBlankInterval()
    {
        BoxWatcher reports;
        QTemporaryDir empty;
        TMAIN window(empty.path());
        QCOMPARE(reports.texts, QStringList { QStringLiteral("'' is not a valid integer value for Integer type.") });
        QVERIFY(!QFile::exists(empty.filePath(QStringLiteral("config.ini")))); // reading never creates it
    }

    // config.ini there but unreadable reads as empty: the report keeps the
    // conversion error that follows, the status line names the cause.
    void unreadableConfigIsNamed()
    {
        BoxWatcher reports;
        configure(QStringLiteral("60"));
        const QString path = m_dir.filePath(QStringLiteral("config.ini"));
        QVERIFY(QFile::setPermissions(path, {}));
        const auto readable = qScopeGuard([&] { QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner); });
        const FileModesHeld modes;
        QFile probe(path);
        QVERIFY(!probe.open(QIODevice::ReadOnly));
        const QString unreadable = Wording::configUnreadable(nativePath(path), probe.errorString());
        const QString conversion = QStringLiteral("'' is not a valid integer value for Integer type.");

        TMAIN window(m_dir.path());
        window.show(); // the refresh names why the pass failed
        QCOMPARE(reports.texts, QStringList { conversion });
        QVERIFY2(window.listsOutOfDateNote().endsWith(unreadable), qPrintable(window.listsOutOfDateNote()));
        window.tmr1Timer();
        QTRY_COMPARE(reports.texts, (QStringList { conversion, conversion }));
        QVERIFY2(window.listsOutOfDateNote().endsWith(unreadable), qPrintable(window.listsOutOfDateNote()));
    }

    // With no descriptor left the network probe cannot ask: the tick does
    // nothing, as offline, but says so; the next tick asks again and refreshes.
    void failedProbeIsNotSilent()
    {
        BoxWatcher reports;
        configure(QStringLiteral("60"));
        TMAIN window(m_dir.path());
        window.show();
        QCOMPARE(dengdai, 3);
        QCOMPARE(window.listsOutOfDateNote(), QString());
        dengdai = 5;
        {
            DescriptorsTaken taken;
            QVERIFY(taken.full());
            window.tmr1Timer();
        }
        const QString failed = Wording::networkProbeFailed(QString::fromLocal8Bit(std::strerror(EMFILE)));
        QVERIFY2(window.listsOutOfDateNote().endsWith(failed), qPrintable(window.listsOutOfDateNote()));
        QCOMPARE(dengdai, 5); // the database was not asked
        QVERIFY(window.con1->isConnected()); // nor disconnected
        window.tmr1Timer();
        QCOMPARE(dengdai, 3);
        QCOMPARE(window.listsOutOfDateNote(), QString());
        QCOMPARE(reports.texts, QStringList());
    }

    void emptyServerIsReportedNotGuessed()
    {
        BoxWatcher reports;
        configure(QStringLiteral("60"), {}, QStringLiteral(""));
        TMAIN window(m_dir.path());
        QCOMPARE(reports.texts.size(), 1);
        QVERIFY2(reports.texts.first().contains(QStringLiteral("服务器")), qPrintable(reports.texts.first()));
        // The file named as the system shows paths (tst_nativepath checks the Windows form).
        QVERIFY2(reports.texts.first().contains(nativePath(QDir(m_dir.path()).filePath(QStringLiteral("config.ini")))),
            qPrintable(reports.texts.first()));
        QVERIFY(!window.con1->isConnected());
    }

    void missingSoundStopsInitBeforeConnecting()
    {
        BoxWatcher reports;
        configure(QStringLiteral("60"));
        QVERIFY(QFile::remove(m_dir.filePath(QStringLiteral("tishi.mp3"))));
        const qint64 offset = logSize();
        TMAIN window(m_dir.path());
        QCOMPARE(reports.texts.size(), 1);
        QVERIFY(!window.con1->isConnected());
        QCOMPARE(loginsSince(offset), 0);
        QVERIFY(!window.TrayIcon1->isVisible());
        QCOMPARE(window.tmr1->period(), 60000u); // steps before the sound took effect
    }

    // Started before the sound server: every pass reports that there is no
    // audio output and stops before the connect; once a server is up, the next
    // tick finds it, connects, fills the lists and plays the alert.
    void soundServerStartedLaterIsFound()
    {
        OwnSoundServer sound;
        BoxWatcher reports;
        configure(QStringLiteral("1"));
        TMAIN window(m_dir.path());
        window.show();
        const QString noDevice = QStringLiteral("没有可用的音频输出设备.");
        QCOMPARE(reports.texts, QStringList { noDevice });
        QVERIFY(!window.con1->isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(reports.texts.size() >= 3, 10000); // the ticks report it too
        QCOMPARE(reports.texts.filter(noDevice).size(), reports.texts.size());
        QCOMPARE(gridRows(window.ui->dbgrd2), 0);

        QVERIFY(sound.start());
        const qsizetype reported = reports.texts.size();
        QTRY_COMPARE_WITH_TIMEOUT(gridRows(window.ui->dbgrd2), 3, 5000); // within a period or two
        QCOMPARE(gridRows(window.ui->dbgrd1), 2);
        QVERIFY(window.con1->isConnected());
        QTRY_VERIFY(window.mp1->isPlaying());
        QVERIFY(window.mp1->lastError().isEmpty());
        QVERIFY(reports.texts.size() <= reported + 1); // at most a tick under way as it started
    }

    // With the player closed, a refresh that finds waiting requests stops at
    // the play step: the waiting count is new, the accepted grid still shows
    // the waiting-count rows, and the rest is untouched.
    void refreshStopsAtPlayWhenPlayerClosed()
    {
        BoxWatcher reports;
        configure(QStringLiteral("60"));
        TMAIN window(m_dir.path());
        window.mp1->close();
        fuwuzhong = 5;
        window.jiance();
        QCOMPARE(dengdai, 3);
        QCOMPARE(fuwuzhong, 5);
        QCOMPARE(gridRows(window.ui->dbgrd1), 3);
        QCOMPARE(window.ui->dbgrd1->model()->columnCount(), 9);
        QVERIFY(window.ui->dbgrd2->model() == nullptr || gridRows(window.ui->dbgrd2) == 0);
        QVERIFY(reports.texts.isEmpty());
    }

    // The server goes away and comes back: the ticks in between report the
    // connect error, the next online tick recovers by itself.
    void serverStoppedAndStartedAgain()
    {
        BoxWatcher reports;
        configure(QStringLiteral("1"));
        TMAIN window(m_dir.path());
        window.show();
        QCOMPARE(dengdai, 3);
        QVERIFY(window.cewang());

        QVERIFY(runMariadbScript(QStringLiteral("stop")));
        QTRY_VERIFY_WITH_TIMEOUT(reports.texts.size() >= 2, 20000);
        QVERIFY2(reports.texts.first().contains(QStringLiteral("connect"), Qt::CaseInsensitive),
            qPrintable(reports.texts.first()));
        QCOMPARE(gridRows(window.ui->dbgrd1), 0); // the disconnect closed both queries
        QCOMPARE(gridRows(window.ui->dbgrd2), 0);
        QCOMPARE(dengdai, 3); // the headline keeps the last counts

        QVERIFY(runMariadbScript(QStringLiteral("start")));
        QTRY_COMPARE_WITH_TIMEOUT(gridRows(window.ui->dbgrd2), 3, 20000);
        QCOMPARE(gridRows(window.ui->dbgrd1), 2);
        const qsizetype reported = reports.texts.size();
        QTest::qWait(2500);
        QCOMPARE(reports.texts.size(), reported); // recovered: no more reports
    }

    // A fault that persists keeps failing every tick; while its report is
    // open the ticks go on behind it, and no second box stacks on the first.
    void reportsDoNotStack()
    {
        BoxWatcher reports;
        configure(QStringLiteral("60"), {}, QStringLiteral("127.0.0.3"));
        TMAIN window(m_dir.path());
        QCOMPARE(reports.texts.size(), 1); // start-up
        configure(QStringLiteral("1"), {}, QStringLiteral("127.0.0.3"));
        QSignalSpy ticks(window.tmr1, &IntervalTimer::timeout);
        reports.holdUntil([&ticks] { return ticks.size() >= 3; });
        window.tmr1Timer(); // period is now 1 s; the report opens after this tick
        QTRY_VERIFY_WITH_TIMEOUT(!reports.holding(), 15000);
        QTRY_COMPARE(BoxWatcher::openBoxes(), 0);
        QCOMPARE(reports.maxOpen, 1);
        QCOMPARE(reports.texts.size(), 2); // start-up's and the one box of the ticks
        QVERIFY(ticks.size() >= 3);
    }

    // Offline for real: in a network namespace with only loopback the tick does nothing.
    void offlineTickTouchesNothing()
    {
        if (qEnvironmentVariableIsSet("TAVRIX_OFFLINE_CHILD"))
            QSKIP("runs only in the parent");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAVRIX_OFFLINE_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("TAVRIX_TEST_DIR"), m_dir.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("unshare"),
            { QStringLiteral("-n"), QCoreApplication::applicationFilePath(), QStringLiteral("offlineChild") });
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitCode() == 0 && output.contains("PASS   : TestPollCycle::offlineChild"), output.constData());
    }

    void offlineChild()
    {
        if (!qEnvironmentVariableIsSet("TAVRIX_OFFLINE_CHILD"))
            QSKIP("runs inside a network namespace, started by offlineTickTouchesNothing");
        const QString dir = qEnvironmentVariable("TAVRIX_TEST_DIR");
        BoxWatcher reports;
        writeConfig(dir, QStringLiteral("2"), dbHost(), QStringLiteral("unreachable"));
        TMAIN window(dir);
        QCOMPARE(reports.texts.size(), 1); // start-up's pass could not connect
        QVERIFY(!window.cewang());
        dengdai = 4;
        writeConfig(dir, QStringLiteral("30s"), dbHost(), QStringLiteral("unreachable"));
        window.tmr1Timer();
        QTest::qWait(4500); // two real ticks
        QCOMPARE(reports.texts.size(), 1); // an online tick would have reported 30s
        QCOMPARE(window.tmr1->period(), 2000u);
        QCOMPARE(dengdai, 4);
    }

    // Everything the monitor sent as the read-only user was a read.
    void serverLogShowsOnlyTheThreeStatements()
    {
        if (qEnvironmentVariableIsSet("TAVRIX_OFFLINE_CHILD"))
            QSKIP("runs only in the parent");
        // The server logs each statement in its connection's character set: GBK.
        QFile file(requireEnv("TAVRIX_RUN") + QStringLiteral("/mariadb/general.log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = Gbk::decode(file.readAll());
        QSet<QString> readerThreads;
        QStringList statements;
        QString thread;
        const QRegularExpression entry(QStringLiteral(R"(^(?:\d{6}\s+[\d:]+\s+)?\s*(\d+)\s+(\w+)\t?(.*)$)"));
        for (const QString& line : log.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = entry.match(line);
            if (!match.hasMatch())
                continue;
            thread = match.captured(1);
            const QString kind = match.captured(2);
            const QString text = match.captured(3).trimmed();
            if (kind == QLatin1String("Connect") && text.startsWith(readerUser + QLatin1Char('@')))
                readerThreads.insert(thread);
            else if ((kind == QLatin1String("Query") || kind == QLatin1String("Execute"))
                && readerThreads.contains(thread))
                statements << text;
        }
        QVERIFY(statements.contains(RequestDatabase::waitingCountSql()));
        QVERIFY(statements.contains(RequestDatabase::acceptedListSql()));
        QVERIFY(statements.contains(RequestDatabase::waitingListSql()));
        const QRegularExpression write(
            QStringLiteral(
                R"(^\s*(insert|update|delete|replace|create|drop|alter|truncate|grant|rename|load|call|lock)\b)"),
            QRegularExpression::CaseInsensitiveOption);
        for (const QString& statement : statements)
            QVERIFY2(!write.match(statement).hasMatch(), qPrintable(statement));
    }
};

TAVRIX_TEST_MAIN(TestPollCycle, QApplication)
#include "tst_pollcycle.moc"
