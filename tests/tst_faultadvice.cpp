// What the desk reads for each common failure, through the real driver, server,
// keyring and sound output: the report keeps the failure's own text as its
// message (for the administrator) and says under it, in Chinese, what to do;
// the status line says the same beside that text.

#include "components/alertplayer.h"
#include "components/elidedlabel.h"
#include "components/errorreport.h"
#include "core/wording.h"
#include "monitor/Unit2.h"
#include "monitor/connection.h"
#include "monitor/faultadvice.h"
#include "monitor/requestdatabase.h"
#include "platform/credentialstore.h"
#include "platform/driverhelp.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

class TestFaultAdvice : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_database;
    QString m_oldLayout; // without jiedantime and fuwuren
    QString m_noTable; // readable, without the table
    QString m_notGranted; // there, not readable by the reader

    void configure(const QString& database, const QString& server = {}, const QString& interval = "60")
    {
        writeConfig(m_dir.path(), interval, server.isNull() ? dbHost() : server, database);
    }

    void breakSound()
    {
        QFile sound(m_dir.filePath(QStringLiteral("tishi.mp3")));
        QVERIFY(sound.open(QIODevice::WriteOnly | QIODevice::Truncate));
        sound.write("no sound in here\n");
    }

    // What each failure shows where the user reads it.
    static void checkNote(const TMAIN& window, const QString& advice, const QString& ownText)
    {
        const QString note = window.listsOutOfDateNote();
        QVERIFY2(note.contains(advice), qPrintable(note));
        QVERIFY2(note.contains(ownText), qPrintable(note));
        QVERIFY2(!note.contains(QStringLiteral("。.")), qPrintable(note));
    }

private slots:
    void initTestCase()
    {
        requireTestBed();
        m_database = createDatabase(QStringLiteral("requests.sql"));
        m_oldLayout = createDatabase(QStringLiteral("no-jiedantime.sql"));
        m_noTable = createDatabase(QStringLiteral("requests.sql"));
        QVERIFY(rootSql(QStringLiteral("DROP TABLE tavrix"), m_noTable));
        m_notGranted = m_database + QStringLiteral("_closed");
        QVERIFY(rootSql(QStringLiteral("CREATE DATABASE %1").arg(m_notGranted)));
    }

    void init()
    {
        resetProgramWideValues();
        CredentialStore::writePassword(readerPassword);
        copySound(m_dir.path());
        configure(m_database);
    }

    // A start-up whose pass fails: one report, whose message is the failure's
    // own text and whose advice is the line for its fault; the status line
    // after the first refresh says both.
    void startUpReport_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("ownText"); // part of the report's message
        QTest::addColumn<QString>("advice");
        QTest::newRow("server unreachable") << "server"
                                            << "Can't connect to" << Wording::adviceServerUnreachable();
        QTest::newRow("password refused") << "password"
                                          << "Access denied for user 'tavrix_ro'" << Wording::advicePasswordRefused();
        QTest::newRow("database unknown") << "unknown database"
                                          << "to database 'tavrix_nowhere'" << Wording::adviceDatabaseUnknown();
        QTest::newRow("database not granted") << "not granted"
                                              << "to database '" << Wording::adviceDatabaseUnknown();
        QTest::newRow("driver not registered")
            << "no driver"
            << "Can't open lib 'MySQL ODBC 5.3 UNICODE Driver'"
            << QString::fromUtf8(DriverHelp::missingDriverAdvice()).arg(RequestDatabase::driverName);
        QTest::newRow("driver library missing")
            << "driver library gone"
            << "libgone.so" << QString::fromUtf8(DriverHelp::unloadableDriverAdvice()).arg(RequestDatabase::driverName);
        QTest::newRow("sound file unplayable") << "sound"
                                               << "无法播放:" << Wording::adviceSoundUnplayable();
        QTest::newRow("时间 not a number")
            << "interval"
            << "'30s' is not a valid integer value for Integer type" << Wording::adviceInterval();
    }
    void startUpReport()
    {
        QFETCH(QString, fault);
        QFETCH(QString, ownText);
        QFETCH(QString, advice);
        if (fault == QLatin1String("server"))
            configure(m_database, QStringLiteral("127.0.0.3")); // nothing listens there
        else if (fault == QLatin1String("password"))
            CredentialStore::writePassword(QStringLiteral("wrong-") + readerPassword);
        else if (fault == QLatin1String("unknown database"))
            configure(QStringLiteral("tavrix_nowhere"));
        else if (fault == QLatin1String("not granted"))
            configure(m_notGranted);
        else if (fault == QLatin1String("sound"))
            breakSound();
        else if (fault == QLatin1String("interval"))
            configure(m_database, {}, QStringLiteral("30s"));
        else if (fault.contains(QLatin1String("driver")) && !qEnvironmentVariableIsSet("ODBCSYSINI")) {
            // unixODBC takes the folder of its list of drivers once per
            // process: the row runs again in a copy of this test given a list
            // without tavrix's driver, or with its library gone.
            QTemporaryDir odbc;
            QFile list(odbc.filePath(QStringLiteral("odbcinst.ini")));
            QVERIFY(list.open(QIODevice::WriteOnly));
            if (fault != QLatin1String("no driver"))
                list.write(QStringLiteral("[%1]\nDriver=%2\n")
                               .arg(RequestDatabase::driverName, odbc.filePath(QStringLiteral("libgone.so")))
                               .toUtf8());
            list.close();
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("ODBCSYSINI"), odbc.path());
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("startUpReport:") + QString::fromUtf8(QTest::currentDataTag()) });
            QVERIFY(child.waitForFinished(120000));
            QCOMPARE(child.exitCode(), 0);
            return;
        }

        BoxWatcher reports;
        TMAIN window(m_dir.path());
        QCOMPARE(reports.texts.size(), 1);
        const QString message = reports.texts.first();
        QVERIFY2(message.contains(ownText), qPrintable(message));
        QVERIFY2(message.endsWith(u'.') || message.back() < u'.', qPrintable(message)); // the old rule, kept
        QCOMPARE(reports.advice.first(), advice);
        QCOMPARE(reports.details.first(), QString()); // nothing cut
        window.show();
        checkNote(window, advice, message.chopped(message.endsWith(u'.') ? 1 : 0));
    }

    // Every connection the user may have is in use.
    void tooManyConnections()
    {
        const QString user = QStringLiteral("tavrix_busy");
        QVERIFY(rootSql(QStringLiteral("CREATE OR REPLACE USER '%1'@'%' IDENTIFIED BY '%2' WITH MAX_USER_CONNECTIONS 1;"
                                       "GRANT SELECT ON %3.* TO '%1'@'%';")
                            .arg(user, QString(readerPassword).replace(u'\'', QStringLiteral("''")), m_database)));
        writeConfig(m_dir.path(), QStringLiteral("60"), dbHost(), m_database, user);
        RequestDatabase::Settings settings { dbHost(), m_database, user, readerPassword };
        Connection holder;
        holder.setConnectionString(RequestDatabase::connectionString(settings));
        holder.open();

        BoxWatcher reports;
        TMAIN window(m_dir.path());
        QCOMPARE(reports.texts.size(), 1);
        QVERIFY2(
            reports.texts.first().contains(QStringLiteral("max_user_connections")), qPrintable(reports.texts.first()));
        QCOMPARE(reports.advice.first(), Wording::adviceTooManyConnections());
        window.show();
        checkNote(window, Wording::adviceTooManyConnections(), QStringLiteral("max_user_connections"));
    }

    // Refreshes that fail after a good pass: no report, the status line says
    // what the refresh met and what to do.
    void refreshNote_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("ownText");
        QTest::addColumn<QString>("advice");
        QTest::newRow("table missing") << "no table"
                                       << "tavrix' doesn't exist" << Wording::adviceTableMissing();
        QTest::newRow("column missing") << "old layout"
                                        << "Unknown column 'jiedantime'" << Wording::adviceTableMissing();
        // tishi.mp3 broken after a good pass: the next tick's pass fails
        // at the sound, and 立即刷新 stops at the play step.
        QTest::newRow("sound not open") << "sound"
                                        << "原因:No MCI device open" << Wording::adviceSoundNotOpen();
    }
    void refreshNote()
    {
        QFETCH(QString, fault);
        QFETCH(QString, ownText);
        QFETCH(QString, advice);
        BoxWatcher reports;
        if (fault == QLatin1String("no table"))
            configure(m_noTable);
        else if (fault == QLatin1String("old layout"))
            configure(m_oldLayout);
        TMAIN window(m_dir.path());
        window.show();
        if (fault == QLatin1String("sound")) {
            QCOMPARE(window.listsOutOfDateNote(), QString());
            breakSound();
            window.tmr1Timer();
            QTRY_COMPARE(reports.texts.size(), 1);
            QCOMPARE(reports.advice.first(), Wording::adviceSoundUnplayable());
            window.N7Click();
        }
        QCOMPARE(reports.texts.size(), fault == QLatin1String("sound") ? 1 : 0);
        checkNote(window, advice, ownText);
    }

    // A 时间 of a million digits: the box shows its start and end, and the
    // whole in its details; the status line is as short, cut to the window,
    // with the rest in its tooltip; the tray hint is bounded as ever.
    void unboundedReportText()
    {
        const QString digits(1000000, u'7');
        configure(m_database, {}, digits);
        const QString message = QStringLiteral("'%1' is not a valid integer value for Integer type").arg(digits);
        BoxWatcher reports;
        TMAIN window(m_dir.path());
        QCOMPARE(reports.texts.size(), 1);
        const QString shown = reports.texts.first();
        QVERIFY2(shown.size() <= ErrorReport::maxShown + 1, qPrintable(QString::number(shown.size()))); // and its "."
        QVERIFY(shown.startsWith(QStringLiteral("'777")));
        QVERIFY(shown.endsWith(QStringLiteral("7' is not a valid integer value for Integer type.")));
        QVERIFY(shown.contains(QChar(0x2026)));
        QCOMPARE(reports.details.first(), message + u'.');
        QCOMPARE(reports.advice.first(), Wording::adviceInterval());

        window.resize(1024, 768);
        window.show();
        const QString note = window.listsOutOfDateNote();
        QVERIFY2(note.size() < 1000, qPrintable(note));
        QVERIFY(note.contains(shown.chopped(1)));
        QVERIFY(note.contains(Wording::adviceInterval()));
        auto* label = window.statusBar()->findChild<ElidedLabel*>();
        QVERIFY(label);
        QTRY_VERIFY(label->isCut());
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(label->toolTip().contains(QStringLiteral("is not a valid integer value for Integer type")));
        QVERIFY(window.TrayIcon1->toolTip().size() <= 127);
        // Fitting in the window: the status line does not widen it.
        QVERIFY2(
            window.minimumSizeHint().width() < 1024, qPrintable(QString::number(window.minimumSizeHint().width())));
    }
};

TAVRIX_TEST_MAIN(TestFaultAdvice, QApplication)
#include "tst_faultadvice.moc"
