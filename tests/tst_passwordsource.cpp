// The poll cycle while the keyring is locked, frozen, killed and started again
// by D-Bus, unlocked later, and while the password changes: the passes go on
// with the password last read, and at most one unlock prompt is up. Against
// the real MariaDB server and a real gnome-keyring of this test's own
// (fixtures/keyring/private.sh), whose unlock prompts appear on the test X
// server: main() runs this binary again inside that keyring's D-Bus session.

#include "monitor/Unit2.h"
#include "monitor/connection.h"
#include "monitor/passwordsource.h"
#include "monitor/query.h"
#include "platform/credentialstore.h"
#include "testsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

const QString pendingStart = QStringLiteral("数据库密码尚未读到");
// As the error report shows it, with its closing ".".
const QString lockedMessage = QStringLiteral("密钥环已锁定,无法读取数据库密码。请解锁密钥环后重试.");

// Runs an action of private.sh on this test's keyring; returns what it printed.
QString keyring(const QString& action)
{
    QStringList command = QProcess::splitCommand(qEnvironmentVariable("TAVRIX_KEYRING_STEP") + ' ' + action);
    QProcess process;
    process.start(command.takeFirst(), command);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qWarning("private.sh %s failed: %s", qPrintable(action), process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// How many unlock prompts are on the screen.
int prompts()
{
    return keyring(QStringLiteral("prompts")).toInt();
}

// Stores password with tavrix-password, as a desk's administrator does.
void storeWithTool(const QString& password)
{
    QProcess tool;
    tool.start(QStringLiteral(BUILD_DIR "/src/tavrix-password"), {});
    tool.write(password.toUtf8() + '\n');
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    QVERIFY2(tool.exitCode() == 0, tool.readAll().constData());
}

} // namespace

class TestPasswordSource : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_database;
    QString m_user;
    qint32 m_waiting = 3; // waiting requests in the table

    void addWaiting()
    {
        QVERIFY(rootSql(QStringLiteral("INSERT INTO tavrix (danwei, name, tel, static, addtime) "
                                       "VALUES ('总务处', '周八', '13800000009', '报修中', NOW());"),
            m_database));
        ++m_waiting;
    }

    // The database takes only password from now on.
    void changeDatabasePassword(const QString& password)
    {
        QVERIFY(rootSql(QStringLiteral("ALTER USER '%1'@'%' IDENTIFIED BY '%2';").arg(m_user, password)));
    }

    // One poll tick that must refresh from the database. (A keyring slower
    // than the pass waits lets the pass after its answer do it.)
    void tickRefreshes(TMAIN& window)
    {
        addWaiting();
        QElapsedTimer pass;
        pass.start();
        window.tmr1Timer();
        qInfo("the pass took %lld ms", pass.elapsed());
        QTRY_VERIFY(window.con1->isConnected());
        QTRY_COMPARE(dengdai, m_waiting);
    }

private slots:
    void initTestCase()
    {
        m_user = QStringLiteral("tavrix_pw_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        m_database = QStringLiteral("tavrix_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        QCOMPARE(
            QProcess::execute(QStringLiteral("bash"),
                { QStringLiteral(SOURCE_DIR "/scripts/services/mariadb.sh"), QStringLiteral("reader_database"),
                    m_database, m_user, QStringLiteral("first"), QStringLiteral(FIXTURES_DIR "/db/requests.sql") }),
            0);
        writeConfig(m_dir.path(), QStringLiteral("600"), dbHost(), m_database, m_user); // ticks come from the test
        copySound(m_dir.path());
        CredentialStore::writePassword(QStringLiteral("first"));
    }

    void init() { resetProgramWideValues(); }

    // No read is left out for the next case: this read queues behind any.
    // (Not after a failure, which may leave a prompt up for good.)
    void cleanup()
    {
        if (!QTest::currentTestFailed())
            CredentialStore::read(CredentialStore::Unlock::DontAsk);
    }

    // Locked while polling, with the unlock prompt on the screen: every pass
    // refreshes with the password last read, and the one prompt stays the only one.
    void lockedWhilePolling()
    {
        BoxWatcher reports;
        TMAIN window(m_dir.path());
        window.show();
        QCOMPARE(dengdai, m_waiting);

        keyring(QStringLiteral("display"));
        keyring(QStringLiteral("lock"));
        for (int pass = 0; pass < 3; ++pass) {
            tickRefreshes(window);
            QTRY_COMPARE_WITH_TIMEOUT(prompts(), 1, 20000);
        }
        // Unlocked later: the read that waited on the prompt ends, and the
        // passes go on from the keyring.
        keyring(QStringLiteral("answer"));
        QTRY_COMPARE_WITH_TIMEOUT(prompts(), 0, 20000);
        tickRefreshes(window);
        QCOMPARE(window.listsOutOfDateNote(), QString());
        QCOMPARE(reports.texts, QStringList());
    }

    // A daemon that stops answering holds up no pass.
    void frozenWhilePolling()
    {
        BoxWatcher reports;
        TMAIN window(m_dir.path());
        window.show();
        keyring(QStringLiteral("freeze"));
        tickRefreshes(window);
        tickRefreshes(window);
        keyring(QStringLiteral("thaw"));
        tickRefreshes(window);
        QCOMPARE(reports.texts, QStringList());
    }

    // The daemon killed: D-Bus starts another on the next read, its keyring
    // locked. The passes go on; once unlocked, a password stored anew with
    // tavrix-password is used by the next pass.
    void reactivatedLockedThenPasswordChanged()
    {
        BoxWatcher reports;
        keyring(QStringLiteral("display"));
        TMAIN window(m_dir.path());
        window.show();
        keyring(QStringLiteral("kill"));
        tickRefreshes(window);
        QTRY_COMPARE_WITH_TIMEOUT(prompts(), 1, 20000);
        tickRefreshes(window);

        keyring(QStringLiteral("answer"));
        QTRY_COMPARE_WITH_TIMEOUT(prompts(), 0, 20000);
        tickRefreshes(window);

        changeDatabasePassword(QStringLiteral("second"));
        storeWithTool(QStringLiteral("second"));
        tickRefreshes(window);
        QCOMPARE(reports.texts, QStringList());
    }

    // The database refuses the password held: reported; the one stored next is
    // used by the next pass.
    void refusedThenStoredAnew()
    {
        BoxWatcher reports;
        TMAIN window(m_dir.path());
        window.show();
        changeDatabasePassword(QStringLiteral("third"));
        window.tmr1Timer();
        QVERIFY(!window.con1->isConnected());
        QTRY_COMPARE(reports.texts.size(), 1);
        QVERIFY2(reports.texts.first().contains(QStringLiteral("Access denied")), qPrintable(reports.texts.first()));

        storeWithTool(QStringLiteral("third"));
        tickRefreshes(window);
    }

    // The password changed in a second item, another tool's, stored last:
    // the pass the database refuses with the item read before makes the
    // next read search afresh, and its answer runs the pass again, without
    // a restart or tavrix-password.
    void changedInAnotherItem()
    {
        BoxWatcher reports;
        TMAIN window(m_dir.path());
        window.show();
        tickRefreshes(window);
        QTest::qWait(1100); // the keyring dates its items to the second: the other is the newer
        changeDatabasePassword(QStringLiteral("fourth"));
        QVERIFY(storeOtherKeyringItem(QStringLiteral("fourth")));
        addWaiting();
        window.tmr1Timer();
        QTRY_VERIFY(window.con1->isConnected());
        QTRY_COMPARE(dengdai, m_waiting);
        QTRY_COMPARE(reports.texts.size(), 1);
        QVERIFY2(reports.texts.first().contains(QStringLiteral("Access denied")), qPrintable(reports.texts.first()));
        tickRefreshes(window);
    }

    // Started with the keyring locked: no box, the window says what it waits
    // for, and the lists fill as soon as the prompt is answered, without
    // waiting for the next tick.
    void startsLocked()
    {
        keyring(QStringLiteral("display"));
        keyring(QStringLiteral("lock"));
        BoxWatcher reports;
        TMAIN window(m_dir.path());
        window.show();
        QVERIFY2(window.listsOutOfDateNote().contains(pendingStart), qPrintable(window.listsOutOfDateNote()));
        window.tmr1Timer();
        QVERIFY2(window.listsOutOfDateNote().contains(pendingStart), qPrintable(window.listsOutOfDateNote()));
        QTRY_COMPARE_WITH_TIMEOUT(prompts(), 1, 20000);

        keyring(QStringLiteral("answer"));
        QTRY_VERIFY_WITH_TIMEOUT(window.con1->isConnected(), 20000);
        QTRY_COMPARE(dengdai, m_waiting);
        QCOMPARE(window.listsOutOfDateNote(), QString());
        QCOMPARE(reports.texts, QStringList());
    }

    // Started locked, and the prompt dismissed: the report says so, and the
    // passes after it do not raise a prompt each.
    void startsLockedPromptDismissed()
    {
        keyring(QStringLiteral("lock"));
        keyring(QStringLiteral("dismiss"));
        BoxWatcher reports;
        TMAIN window(m_dir.path());
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(reports.texts.size(), 1, 20000);
        QCOMPARE(reports.texts.first(), lockedMessage);
        for (int pass = 0; pass < 3; ++pass) {
            window.tmr1Timer();
            QTest::qWait(1000); // time for a prompt to show, if one were asked for
            QCOMPARE(prompts(), 0);
        }
        QTRY_COMPARE(reports.texts.size(), 4); // one report a pass
        QCOMPARE(reports.maxOpen, 1);
    }
};

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet("TAVRIX_KEYRING_STEP")) {
        Application app(argc, argv);
        TestPasswordSource test;
        Application::leave(QTest::qExec(&test, argc, argv));
    }
    // Again, inside a keyring of its own, whose prompts go to the test X server.
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        std::fprintf(stderr, "no X server for the unlock prompts: run through scripts/test.sh\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    requireTestBed();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRIX_PROMPT_DISPLAY"), display);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("dbus-run-session"),
        QStringList { QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral(FIXTURES_DIR "/keyring/private.sh"),
            QStringLiteral("unlocked"), QStringLiteral(BUILD_DIR "/src/tavrix-password"),
            QCoreApplication::applicationFilePath() }
            + app.arguments().mid(1));
    QByteArray output;
    for (bool running = true; running;) {
        running = child.state() != QProcess::NotRunning;
        child.waitForReadyRead(1000);
        const QByteArray more = child.readAll();
        std::fwrite(more.constData(), 1, size_t(more.size()), stdout);
        std::fflush(stdout);
        output += more;
    }
    // libsecret's complaints mean a read that went astray.
    if (output.contains("CRITICAL")) {
        std::fprintf(stderr, "FAIL: a GLib critical above\n");
        return 1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

#include "tst_passwordsource.moc"
