// The default error report's title and text rules, on copies of this test
// program under other names.

#include "components/errorreport.h"
#include "core/wording.h"
#include "monitor/faultadvice.h"
#include "monitor/requestdatabase.h"
#include "platform/driverhelp.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <cstdlib>

// Checks the error report's rules for titles, closing full stops and shortening, and the advice
// chosen for a failure's text. Most tests pass a string straight to the function and compare the
// result, so no server or driver is needed. The title comes from the running executable's name, so
// that test copies its own binary under each name and starts it with an environment variable set.
// The copy enters the same main, prints its title from initTestCase and exits, and the parent
// reads the title from its output.
class TestErrorReport : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before any test function, so a copy leaves before it reaches
    // titleFromExecutableName; otherwise it would start copies of its own.
    void initTestCase()
    {
        // A copy started by titleFromExecutableName: say its title and stop.
        if (qEnvironmentVariableIsSet("TAVRIX_PRINT_TITLE")) {
            std::printf("title=%s\n", ErrorReport::title().toUtf8().constData());
            // _Exit does not flush stdio, and output to a pipe is buffered: without this the title
            // would be lost.
            std::fflush(stdout);
            std::_Exit(0);
        }
    }

    // The executable's name, cut at its first ".", every character after the
    // first in lower case; the first keeps its case.
    void titleFromExecutableName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        // Cut at the first "." this leaves "TaVRIX"; "T" stays and "aVRIX" becomes "avrix".
        QTest::newRow("capitals and dots") << "TaVRIX.Beta.exe"
                                           << "Tavrix";
        QTest::newRow("lower case, no dot") << "tavrix"
                                            << "tavrix";
        QTest::newRow("all capitals") << "TAVRIX"
                                      << "Tavrix";
        // A dash starts no new word: the "M" after it is lowered too.
        QTest::newRow("dash and digits") << "Tavrix-Monitor2.exe"
                                         << "Tavrix-monitor2";
        QTest::newRow("Chinese") << "报修提示.exe"
                                 << "报修提示";
    }
    void titleFromExecutableName()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        QTemporaryDir dir;
        const QString copy = dir.filePath(fileName);
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Declared after dir, so it is destroyed first: on an early return the child is killed
        // before its folder is removed.
        QProcess child;
        // Starts from the parent's environment, so the copy keeps the settings this process runs
        // under and gains just the one variable.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TAVRIX_PRINT_TITLE"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(copy, {});
        // Also false when the copy could not be started, so that fails here and not at the title.
        QVERIFY(child.waitForFinished(30000));
        // Qt Test prints its own header to the same stream before initTestCase, so the title is
        // the last line. Trimming drops the final newline, which would otherwise leave an empty
        // last entry.
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
        QCOMPARE(lines.last(), QStringLiteral("title=") + title);
    }

    // "." goes after the message unless it ends in "." or in a character
    // whose code is below that of ".".
    void textEndsWithOneFullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("ends in a letter") << "Integer overflow"
                                          << "Integer overflow.";
        QTest::newRow("ends in a full stop") << "Done."
                                             << "Done.";
        // ")" is 0x29 and "." is 0x2E, so nothing is added.
        QTest::newRow("ends in a bracket (below)") << "failed (2)"
                                                   << "failed (2)";
        QTest::newRow("ends in ! (below)") << "failed!"
                                           << "failed!";
        QTest::newRow("ends in a blank (below)") << "failed "
                                                 << "failed ";
        QTest::newRow("ends in a digit (above)") << "error 42"
                                                 << "error 42.";
        // "/" is 0x2F, the first code above ".", and so the closest case that still gets one.
        QTest::newRow("ends in a slash (above)") << "C:/"
                                                 << "C:/.";
        QTest::newRow("ends in a Chinese character") << "连接失败"
                                                     << "连接失败.";
        QTest::newRow("ends in a single letter") << "a"
                                                 << "a.";
        // With no last character to look at, the text stays empty.
        QTest::newRow("empty") << ""
                               << "";
    }
    void textEndsWithOneFullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, text);
        QCOMPARE(ErrorReport::text(message), text);
    }

    // A long text keeps its start and its end, the whole no longer than a
    // box shows; a text that fits is left alone.
    void shortenedKeepsStartAndEnd_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << 30 << false;
        // The limit is inclusive: exactly maxShown characters are left whole.
        QTest::newRow("just fits") << ErrorReport::maxShown << false;
        QTest::newRow("one too many") << ErrorReport::maxShown + 1 << true;
        QTest::newRow("a million") << 1000000 << true;
    }
    void shortenedKeepsStartAndEnd()
    {
        QFETCH(int, length);
        QFETCH(bool, cut);
        // The two brackets and length - 2 fillers give exactly length characters. For 30 that is
        // 28 fillers, with "a" then put at index 1 and "z" at index 28, so a cut that loses either
        // end shows.
        QString text = QStringLiteral("[") + QString(length - 2, u'x') + QStringLiteral("]");
        text[1] = u'a';
        text[length - 2] = u'z';
        const QString shown = ErrorReport::shortened(text);
        if (!cut) {
            QCOMPARE(shown, text);
            return;
        }
        // The ellipsis counts towards the limit: at maxShown + 1, two characters give way to one.
        QCOMPARE(shown.size(), ErrorReport::maxShown);
        QVERIFY(shown.startsWith(QStringLiteral("[a")));
        QVERIFY(shown.endsWith(QStringLiteral("z]")));
        QCOMPARE(shown.count(QChar(0x2026)), 1);
    }

    // Texts the program meets only on the desks' systems, which the driver
    // here cannot give: Windows' driver manager and MySQL's Connector/ODBC.
    // Each gets its advice; a long one is read at its ends only.
    void adviceForTextsOfOtherSystems_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("advice");
        // The advice holds a place for the driver's name, so the expected text is filled in the
        // same way.
        const QString missing = QString::fromUtf8(DriverHelp::missingDriverAdvice()).arg(RequestDatabase::driverName);
        const QString unloadable
            = QString::fromUtf8(DriverHelp::unloadableDriverAdvice()).arg(RequestDatabase::driverName);
        QTest::newRow("IM002") << "[Microsoft][ODBC Driver Manager] Data source name not found and no default "
                                  "driver specified"
                               << missing;
        // Shares its prefix and the word "found" with the row above, yet needs different advice.
        QTest::newRow("IM003, runtime missing")
            << "[Microsoft][ODBC Driver Manager] Specified driver could not be loaded due to system error 126: The "
               "specified module could not be found. (MySQL ODBC 5.3 Unicode Driver, C:\\Program Files\\MySQL\\"
               "Connector ODBC 5.3\\myodbc5w.dll)."
            << unloadable;
        QTest::newRow("MySQL 5.3, server down")
            << "[MySQL][ODBC 5.3(w) Driver]Can't connect to MySQL server on '10.0.0.5' (10061)"
            << Wording::adviceServerUnreachable();
        QTest::newRow("MySQL 5.3, unknown host")
            << "[MySQL][ODBC 5.3(w) Driver]Unknown MySQL server host 'baoxiu-db' (11001)"
            << Wording::adviceServerUnreachable();
        QTest::newRow("MySQL 5.3, password")
            << "[MySQL][ODBC 5.3(w) Driver]Access denied for user 'tavrix_ro'@'10.0.0.9' (using password: YES)"
            << Wording::advicePasswordRefused();
        // Begins with "Unknown" like the host row, so that word alone cannot decide the advice.
        QTest::newRow("MySQL 5.3, database")
            << "[MySQL][ODBC 5.3(w) Driver]Unknown database 'baoxiu'" << Wording::adviceDatabaseUnknown();
        QTest::newRow("too many connections")
            << "[ma-3.1.15]Too many connections" << Wording::adviceTooManyConnections();
        // Same advice as the 10061 row under another driver's prefix: the choice must not hang on
        // the prefix.
        QTest::newRow("server gone during a statement")
            << "[ma-3.1.15]Lost connection to server during query" << Wording::adviceServerUnreachable();
        // QString compares null and empty as equal, so either counts as no advice.
        QTest::newRow("the program's own words: nothing to add") << Wording::passwordMissing() << QString();
        // The telling words come after the million digits, so they are found only if the end of
        // the text is read.
        QTest::newRow("a million digits of 时间")
            << QStringLiteral("'%1' is not a valid integer value for Integer type").arg(QString(1000000, u'9'))
            << Wording::adviceInterval();
    }
    void adviceForTextsOfOtherSystems()
    {
        QFETCH(QString, message);
        QFETCH(QString, advice);
        QCOMPARE(FaultAdvice::forMessage(message), advice);
    }
};

// The copy runs this main as well, so the application object exists before its initTestCase asks
// for the title.
QTEST_MAIN(TestErrorReport)
#include "tst_errorreport.moc"
