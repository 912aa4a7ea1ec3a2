// The default error report's title and text rules, on copies of this test
// program under other names.

#include "components/errorreport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <cstdlib>

class TestErrorReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A copy started by titleFromExecutableName: say its title and stop.
        if (qEnvironmentVariableIsSet("TAVRIX_PRINT_TITLE")) {
            std::printf("title=%s\n", ErrorReport::title().toUtf8().constData());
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
        QTest::newRow("capitals and dots") << "TaVRIX.Beta.exe"
                                           << "Tavrix";
        QTest::newRow("lower case, no dot") << "tavrix"
                                            << "tavrix";
        QTest::newRow("all capitals") << "TAVRIX"
                                      << "Tavrix";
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
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TAVRIX_PRINT_TITLE"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(copy, {});
        QVERIFY(child.waitForFinished(30000));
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
        QTest::newRow("ends in a bracket (below)") << "failed (2)"
                                                   << "failed (2)";
        QTest::newRow("ends in ! (below)") << "failed!"
                                           << "failed!";
        QTest::newRow("ends in a blank (below)") << "failed "
                                                 << "failed ";
        QTest::newRow("ends in a digit (above)") << "error 42"
                                                 << "error 42.";
        QTest::newRow("ends in a slash (above)") << "C:/"
                                                 << "C:/.";
        QTest::newRow("ends in a Chinese character") << "连接失败"
                                                     << "连接失败.";
        QTest::newRow("ends in a single letter") << "a"
                                                 << "a.";
        QTest::newRow("empty") << ""
                               << "";
    }
    void textEndsWithOneFullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, text);
        QCOMPARE(ErrorReport::text(message), text);
    }
};

QTEST_MAIN(TestErrorReport)
#include "tst_errorreport.moc"
