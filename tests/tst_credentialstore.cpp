// Runs against the real gnome-keyring that scripts/test.sh starts on the
// session bus. Cases that need a keyring in another state run this binary
// again as a child (TAVRIX_PROBE_READ set) against a keyring of its own
// (fixtures/keyring/private.sh), so the parent's connection is unaffected.

#include "core/error.h"
#include "platform/credentialstore.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

namespace {

const QString storedPassword = QStringLiteral("held-by-the-keyring"); // what private.sh stores

// Child mode: reads the password TAVRIX_PROBE_READ times in one process and
// prints "read <n>: " with the outcome of each, never the password itself.
// Before the n-th read (n >= 2) it runs "$TAVRIX_KEYRING_STEP <n>", which
// changes the keyring under it.
int probeReads(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int reads = qEnvironmentVariableIntValue("TAVRIX_PROBE_READ");
    const QString step = qEnvironmentVariable("TAVRIX_KEYRING_STEP");
    for (int n = 1; n <= reads; ++n) {
        if (n > 1 && !step.isEmpty()) {
            QStringList command = QProcess::splitCommand(step + ' ' + QString::number(n));
            QProcess::execute(command.takeFirst(), command);
        }
        QString outcome;
        try {
            outcome = CredentialStore::readPassword() == storedPassword ? QStringLiteral("the stored password")
                                                                        : QStringLiteral("another password");
        } catch (const Error& error) {
            outcome = error.message();
        }
        std::printf("read %d: %s\n", n, outcome.toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}

QString built(const QString& name)
{
    const QString build = qEnvironmentVariable("TAVRIX_BUILD");
    const QString path
        = build.isEmpty() ? QCoreApplication::applicationDirPath() + "/../src/" + name : build + "/src/" + name;
    return QFileInfo(path).canonicalFilePath();
}

QString tool()
{
    return built(QStringLiteral("tavrix-password"));
}

// How many items hold the password's attributes, locked ones too.
int itemCount()
{
    QProcess search;
    search.start(QStringLiteral("secret-tool"),
        { QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"), QStringLiteral("user"),
            QStringLiteral("database"), QStringLiteral("server"), QStringLiteral("tavrix") });
    if (!search.waitForFinished(30000))
        return -1;
    // Each item starts with a line that holds its path in brackets.
    return QString::fromUtf8(search.readAllStandardOutput())
        .count(QRegularExpression(QStringLiteral("^\\[/[^\\]]*\\]$"), QRegularExpression::MultilineOption));
}

// A read in a process of its own, as tavrix-check and a starting tavrix read:
// "the stored password", "another password" or the message.
QString freshProcessReads()
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRIX_PROBE_READ"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(60000))
        return QStringLiteral("<did not finish>");
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed().remove(QStringLiteral("read 1: "));
}

struct Run
{
    int exitCode = -1;
    QString output; // stdout and stderr together
};

// Runs program, feeding input on stdin, and waits for it (a hang fails the test).
Run run(QProcess& process, const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(90000)) {
        process.kill();
        process.waitForFinished();
        return { -1, QStringLiteral("<did not finish>") };
    }
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAll()) };
}

QString readError()
{
    try {
        CredentialStore::readPassword();
    } catch (const Error& error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

const QString missingMessage = QStringLiteral("没有保存数据库密码。请用 tavrix-password 保存");
const QString lockedMessage = QStringLiteral("密钥环已锁定,无法读取数据库密码。请解锁密钥环后重试");
const QString noDefaultKeyringMessage
    = QStringLiteral("密钥环服务没有默认密钥环(登录密钥环从未创建),所以其中没有数据库密码,也无法保存密码。"
                     "请创建并解锁登录密钥环(例如在“密码和密钥”中),再用 tavrix-password 保存密码");
const QString unreachablePrefix = QStringLiteral("无法访问凭据存储(");
const QString timeoutMessage = QStringLiteral("凭据存储在 30 秒内没有应答。如果密钥环要求输入它的密码,请解锁后重试");
const QString stored = QStringLiteral("the stored password");

} // namespace

class TestCredentialStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readsBackWhatWasWritten_data();
    void readsBackWhatWasWritten();
    void sameSecretForEveryClient_data();
    void sameSecretForEveryClient();
    void replaces();
    void emptyIsNoPassword();
    void oneItemRemains();
    void newestItemAfterForgetting();
    void deleted();
    void callerEventLoopDoesNotRun();
    void keyringStates_data();
    void keyringStates();
    void kdeDesk_data();
    void kdeDesk();
    void toolFromStdin();
    void toolInputs_data();
    void toolInputs();
    void toolFromTerminal();
    void toolPasswordRules_data();
    void toolPasswordRules();
};

void TestCredentialStore::initTestCase()
{
    TestSupport::requireTestBed();
    QVERIFY2(!tool().isEmpty(), "tavrix-password is not built");
}

void TestCredentialStore::cleanupTestCase()
{
    CredentialStore::deletePassword();
}

void TestCredentialStore::readsBackWhatWasWritten_data()
{
    QTest::addColumn<QString>("password");

    QTest::newRow("plain") << "plain-password";
    QTest::newRow("connection string syntax") << "a;b=c{d}e;Option=3";
    QTest::newRow("chinese") << "报修中已接单";
    QTest::newRow("mixed, blanks at the ends") << " p;w=1}{x 密 ";
}

void TestCredentialStore::readsBackWhatWasWritten()
{
    QFETCH(QString, password);
    CredentialStore::writePassword(password);
    QCOMPARE(CredentialStore::readPassword(), password);
}

// The password travels encrypted between the program and the keyring: what
// the program stores, another client (secret-tool, through libsecret) reads
// as typed, and what that client stores the program reads. Lengths around
// the cipher's 16-byte blocks, where the padding is a whole block or none.
void TestCredentialStore::sameSecretForEveryClient_data()
{
    QTest::addColumn<QString>("password");

    QTest::newRow("1 byte") << "x";
    QTest::newRow("15 bytes") << "fifteen-bytes..";
    QTest::newRow("16 bytes, a whole block of padding") << "sixteen-bytes..!";
    QTest::newRow("17 bytes") << "seventeen-bytes.!";
    QTest::newRow("32 bytes") << "thirty-two-bytes;thirty-two-byte";
    QTest::newRow("chinese, 16 bytes in UTF-8") << "密码报修中x"; // 5 x 3 bytes + 1
    QTest::newRow("chinese and symbols, 48 bytes") << "报修中已接单;密码={中文}€€€€!!";
    QTest::newRow("1 000 bytes") << QString(1000, QLatin1Char('k'));
}

void TestCredentialStore::sameSecretForEveryClient()
{
    QFETCH(QString, password);
    CredentialStore::deletePassword();
    CredentialStore::writePassword(password);
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"),
        { QStringLiteral("lookup"), QStringLiteral("user"), QStringLiteral("database"), QStringLiteral("server"),
            QStringLiteral("tavrix") });
    QVERIFY(lookup.waitForFinished(30000));
    QCOMPARE(lookup.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(lookup.readAllStandardOutput()), password);

    CredentialStore::deletePassword();
    QVERIFY(TestSupport::storeOtherKeyringItem(password));
    QCOMPARE(CredentialStore::readPassword(), password);
    QCOMPARE(CredentialStore::read(CredentialStore::Unlock::DontAsk).password, password);
    CredentialStore::deletePassword();
}

void TestCredentialStore::replaces()
{
    CredentialStore::writePassword(QStringLiteral("first"));
    CredentialStore::writePassword(QStringLiteral("second;第二"));
    QCOMPARE(CredentialStore::readPassword(), QStringLiteral("second;第二"));
    // Reads ask the item the last read found: a password replaced after a
    // read is what the next read gets.
    CredentialStore::writePassword(QStringLiteral("third"));
    QCOMPARE(CredentialStore::readPassword(), QStringLiteral("third"));
    QCOMPARE(CredentialStore::read(CredentialStore::Unlock::DontAsk).password, QStringLiteral("third"));
}

// An empty stored secret is no password, whoever stored it.
void TestCredentialStore::emptyIsNoPassword()
{
    CredentialStore::writePassword(QString());
    QCOMPARE(readError(), missingMessage);
    QCOMPARE(CredentialStore::read(CredentialStore::Unlock::DontAsk).status, CredentialStore::Reading::Absent);
    CredentialStore::deletePassword();
    QVERIFY(TestSupport::storeOtherKeyringItem(QString()));
    QCOMPARE(readError(), missingMessage);
    QCOMPARE(freshProcessReads(), missingMessage);
    // Read once more after a password came: the empty item is not kept.
    CredentialStore::writePassword(storedPassword);
    QCOMPARE(CredentialStore::readPassword(), storedPassword);
}

// Another tool's item beside the program's (a second writer, secret-tool):
// a store leaves one item, holding what was stored, for every reader.
void TestCredentialStore::oneItemRemains()
{
    CredentialStore::writePassword(QStringLiteral("old"));
    QVERIFY(TestSupport::storeOtherKeyringItem(QStringLiteral("another tool's")));
    QCOMPARE(itemCount(), 2);
    CredentialStore::writePassword(storedPassword);
    QCOMPARE(itemCount(), 1);
    QCOMPARE(CredentialStore::readPassword(), storedPassword);
    QCOMPARE(freshProcessReads(), stored);

    // The same through the tool, with the other item stored last.
    QVERIFY(TestSupport::storeOtherKeyringItem(QStringLiteral("another tool's")));
    QProcess process;
    const Run result = run(process, tool(), {}, storedPassword.toUtf8() + "\n");
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    QCOMPARE(itemCount(), 1);
    QCOMPARE(freshProcessReads(), stored);

    CredentialStore::deletePassword();
    QCOMPARE(itemCount(), 0);
}

// Two items, the newer stored by another tool: a process reading afresh takes
// the newer; a running reader keeps to the item it found until told to
// forget it (a refused login), and then takes the newer too.
void TestCredentialStore::newestItemAfterForgetting()
{
    CredentialStore::writePassword(QStringLiteral("older"));
    QCOMPARE(CredentialStore::readPassword(), QStringLiteral("older"));
    QTest::qWait(1100); // the service dates its items to the second
    QVERIFY(TestSupport::storeOtherKeyringItem(storedPassword));
    QCOMPARE(itemCount(), 2);
    QCOMPARE(freshProcessReads(), stored);
    QCOMPARE(CredentialStore::readPassword(), QStringLiteral("older"));
    CredentialStore::forgetKeptItem();
    QCOMPARE(CredentialStore::readPassword(), storedPassword);
    CredentialStore::deletePassword();
    QCOMPARE(itemCount(), 0);
    QCOMPARE(readError(), missingMessage);
}

void TestCredentialStore::deleted()
{
    CredentialStore::writePassword(QStringLiteral("to-be-removed"));
    QCOMPARE(CredentialStore::readPassword(), QStringLiteral("to-be-removed"));
    CredentialStore::deletePassword();
    QCOMPARE(readError(), missingMessage);
    // Removing what is not there is not an error.
    CredentialStore::deletePassword();
    QCOMPARE(readError(), missingMessage);
    // Stored anew (a new item): found.
    CredentialStore::writePassword(QStringLiteral("anew"));
    QCOMPARE(CredentialStore::readPassword(), QStringLiteral("anew"));
}

void TestCredentialStore::callerEventLoopDoesNotRun()
{
    // A zero-interval timer fires on the first pass of any event loop of this
    // thread, so a tick during the calls means one ran.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start();

    QElapsedTimer elapsed;
    elapsed.start();
    CredentialStore::writePassword(QStringLiteral("while-the-timer-runs"));
    QCOMPARE(CredentialStore::readPassword(), QStringLiteral("while-the-timer-runs"));
    CredentialStore::deletePassword();
    QCOMPARE(readError(), missingMessage);
    qInfo("write, read, delete and a failed read took %lld ms", elapsed.elapsed());
    QCOMPARE(ticks, 0);

    // Once control returns to the event loop the timer does fire.
    QTRY_VERIFY(ticks > 0);
}

void TestCredentialStore::keyringStates_data()
{
    QTest::addColumn<QString>("mode"); // "nothing" or a mode of fixtures/keyring/private.sh
    QTest::addColumn<QStringList>("reads"); // the outcome of each read, in order; one may be a message's start
    QTest::addColumn<QString>("toolSays"); // what tavrix-password said, when it matters

    QTest::newRow("no session bus") << "nothing" << QStringList { unreachablePrefix } << QString();
    // A locked keyring hides the password from a lookup: that is not "no password".
    QTest::newRow("locked, no prompt can appear") << "locked" << QStringList { lockedMessage } << QString();
    QTest::newRow("keyring does not answer") << "frozen" << QStringList { timeoutMessage } << QString();
    // The same process reads again once someone answers the unlock prompt.
    QTest::newRow("locked, then the prompt answered")
        << "answered" << QStringList { lockedMessage, stored } << QString();
    // A dismissed prompt ends the read (libsecret's own unlock never ended it),
    // and the next read in the same process is answered.
    QTest::newRow("prompt dismissed, then answered")
        << "dismissed" << QStringList { lockedMessage, stored } << QString();
    // The daemon restarted between two reads: the old connection's session is gone.
    QTest::newRow("daemon restarted") << "restarted" << QStringList { stored, stored } << QString();
    // A crashed daemon started again by D-Bus comes up locked; unlocked, it serves again.
    QTest::newRow("daemon crashed, started by D-Bus")
        << "reactivated" << QStringList { stored, lockedMessage, stored } << QString();
    QTest::newRow("no default keyring") << "no-default" << QStringList { noDefaultKeyringMessage }
                                        << "tavrix-password: " + noDefaultKeyringMessage;
    // The tool has the keyring make a default keyring, which asks for its password.
    QTest::newRow("no default keyring, made by the tool")
        << "made" << QStringList { stored } << QStringLiteral("数据库密码已保存");
}

void TestCredentialStore::keyringStates()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, reads);
    QFETCH(QString, toolSays);

    QTemporaryDir empty;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRIX_PROBE_READ"), QString::number(reads.size()));
    // No display unless a step allows one: the keyring's unlock prompt cannot
    // appear, as on a desk nobody sits at.
    environment.insert(QStringLiteral("TAVRIX_PROMPT_DISPLAY"), environment.value(QStringLiteral("DISPLAY")));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const QString self = QCoreApplication::applicationFilePath();
    Run result;
    QElapsedTimer elapsed;
    elapsed.start();
    if (mode == QLatin1String("nothing")) {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + empty.filePath("no-bus"));
        child.setProcessEnvironment(environment);
        result = run(child, self, {});
    } else {
        if (mode == QLatin1String("answered") || mode == QLatin1String("reactivated")
            || mode == QLatin1String("dismissed") || mode == QLatin1String("made")) {
            if (environment.value(QStringLiteral("TAVRIX_PROMPT_DISPLAY")).isEmpty())
                QFAIL("no X server for the unlock prompt: run through scripts/test.sh");
        }
        child.setProcessEnvironment(environment);
        result = run(child, QStringLiteral("dbus-run-session"),
            { QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral(FIXTURES_DIR "/keyring/private.sh"), mode,
                tool(), self });
    }
    qInfo("the child took %lld ms", elapsed.elapsed());

    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    for (int n = 0; n < reads.size(); ++n) {
        const QString line = QStringLiteral("read %1: %2").arg(n + 1).arg(reads.at(n));
        QVERIFY2(result.output.contains(line), qPrintable("expected \"" + line + "\" in:\n" + result.output));
    }
    if (!toolSays.isEmpty())
        QVERIFY2(result.output.contains(toolSays), qPrintable(result.output));
    QVERIFY(!result.output.contains(storedPassword));
    QVERIFY2(!result.output.contains(QStringLiteral("CRITICAL")), qPrintable(result.output));
}

// What is piped in is stored as typed or refused with the store left as it
// was: never stored mangled, never an empty password by accident.
void TestCredentialStore::toolInputs_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("stored"); // null: the earlier password is kept

    const QString saved = QStringLiteral("数据库密码已保存\n");
    const QString notText = QStringLiteral(
        "tavrix-password: 输入的密码无法识别为文字(既不是 UTF-8,也不是本机控制台的编码);什么也没有保存\n");
    const QString empty = QStringLiteral("tavrix-password: 密码是空的;什么也没有保存。"
                                         "数据库用户确实没有密码时,请用 tavrix-password set --allow-empty\n");
    const QString blank = QStringLiteral("tavrix-password: 密码以空白字符(空格)开头或结尾,数据库驱动会丢掉它,"
                                         "用它永远无法登录;什么也没有保存\n");
    const QStringList none;
    QTest::newRow("UTF-8") << QByteArray("密码1\n") << none << 0 << saved << QStringLiteral("密码1");
    QTest::newRow("UTF-8, CR LF") << QByteArray("密码1\r\n") << none << 0 << saved << QStringLiteral("密码1");
    QTest::newRow("UTF-8, no line end") << QByteArray("仙盘付") << none << 0 << saved << QStringLiteral("仙盘付");
    // A UTF-8 desk has no other code page to try.
    QTest::newRow("GBK bytes") << QByteArray("\xc3\xdc\xc2\xeb"
                                             "1\n")
                               << none << 1 << notText << QString();
    QTest::newRow("invalid bytes") << QByteArray("ab\xff\xfe\n") << none << 1 << notText << QString();
    QTest::newRow("overlong UTF-8") << QByteArray("\xc0\xaf\n") << none << 1 << notText << QString();
    QTest::newRow("empty line") << QByteArray("\n") << none << 1 << empty << QString();
    QTest::newRow("Enter twice") << QByteArray("\r\n\r\n") << none << 1 << empty << QString();
    QTest::newRow("trailing space") << QByteArray("密码1 \n") << none << 1 << blank << QString();
    QTest::newRow("empty, on purpose") << QByteArray("\n") << QStringList { QStringLiteral("--allow-empty") } << 0
                                       << saved << QStringLiteral("");
    QTest::newRow("set, empty on purpose")
        << QByteArray("\n") << QStringList { QStringLiteral("set"), QStringLiteral("--allow-empty") } << 0 << saved
        << QStringLiteral("");
    QTest::newRow("not empty, allowed empty")
        << QByteArray("密码2\n") << QStringList { QStringLiteral("--allow-empty") } << 0 << saved
        << QStringLiteral("密码2");
}

void TestCredentialStore::toolInputs()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, stored);

    const QString earlier = QStringLiteral("earlier;密码");
    CredentialStore::writePassword(earlier);
    QProcess process;
    const Run result = run(process, tool(), arguments, input);
    QCOMPARE(result.output, output);
    QCOMPARE(result.exitCode, exitCode);
    if (stored.isNull()) {
        QCOMPARE(CredentialStore::readPassword(), earlier);
    } else if (stored.isEmpty()) {
        // An empty secret reads as no password; either way the earlier one is gone.
        QString read;
        try {
            read = CredentialStore::readPassword();
        } catch (const Error&) {
        }
        QVERIFY(read.isEmpty());
    } else {
        QCOMPARE(CredentialStore::readPassword(), stored);
    }
}

void TestCredentialStore::kdeDesk_data()
{
    QTest::addColumn<QString>("mode"); // of fixtures/keyring/kde.sh
    QTest::addColumn<QString>("holder"); // the daemon that holds the Secret Service afterwards

    QTest::newRow("kwalletd5 running") << "running"
                                       << "kwalletd5";
    // Nothing offers the Secret Service until the store starts kwalletd5.
    QTest::newRow("kwalletd5 activatable only") << "activatable"
                                                << "kwalletd5";
    QTest::newRow("gnome-keyring beside kwalletd5") << "beside-gnome"
                                                    << "gnome-keyring-d";
}

// On a KDE session with Debian's kwalletd5 the password tavrix-password
// stores is the one tavrix-check and the program read.
void TestCredentialStore::kdeDesk()
{
    QFETCH(QString, mode);
    QFETCH(QString, holder);
    const QString check = built(QStringLiteral("tavrix-check"));
    QVERIFY2(!check.isEmpty(), "tavrix-check is not built");
    const QString script = QStringLiteral(
        "printf 'held-by-the-keyring\\n' | \"$0\" && \"$1\" | grep '数据库密码:'; TAVRIX_PROBE_READ=1 \"$2\"; "
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets "
        "| awk '/uint32/ {print $2}' | xargs -I{} cat /proc/{}/comm | sed 's/^/holder: /'");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TAVRIX_PROBE_READ"));
    child.setProcessEnvironment(environment);
    const Run result = run(child, QStringLiteral("bash"),
        { QStringLiteral(FIXTURES_DIR "/keyring/kde.sh"), mode, QStringLiteral("bash"), QStringLiteral("-c"), script,
            tool(), check, QCoreApplication::applicationFilePath() });
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    QVERIFY2(result.output.contains(QStringLiteral("数据库密码已保存\n")), qPrintable(result.output));
    QVERIFY2(result.output.contains(QStringLiteral("[正常] 数据库密码:已保存在当前用户的凭据存储中(不显示)")),
        qPrintable(result.output));
    QVERIFY2(result.output.contains(QStringLiteral("read 1: the stored password")), qPrintable(result.output));
    QVERIFY2(result.output.contains("holder: " + holder + "\n"), qPrintable(result.output));
}

void TestCredentialStore::toolFromStdin()
{
    const QString password = QStringLiteral("tool;pw={x=中 文");
    QProcess process;
    Run result = run(process, tool(), {}, password.toUtf8() + "\n");
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    QCOMPARE(result.output, QStringLiteral("数据库密码已保存\n"));
    QCOMPARE(CredentialStore::readPassword(), password);

    // Nothing on stdin: fails and keeps the stored password.
    result = run(process, tool(), { QStringLiteral("set") });
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.output, QStringLiteral("tavrix-password: 标准输入中没有密码;什么也没有保存\n"));
    QCOMPARE(CredentialStore::readPassword(), password);

    result = run(process, tool(), { QStringLiteral("--delete") });
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    QCOMPARE(result.output, QStringLiteral("现在没有保存数据库密码\n"));
    QCOMPARE(readError(), missingMessage);

    result = run(process, tool(), { QStringLiteral("--bogus") });
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.output.startsWith(QStringLiteral("tavrix-password: 未知的参数“--bogus”\n\n用法:tavrix-password")),
        qPrintable(result.output));
}

void TestCredentialStore::toolFromTerminal()
{
    // script(1) gives the tool a terminal; whatever the terminal echoes comes back.
    const QByteArray password = QStringLiteral("typed;secret=密码").toUtf8();
    QProcess terminal;
    terminal.setProcessChannelMode(QProcess::MergedChannels);
    terminal.start(QStringLiteral("script"),
        { QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-c"), tool(), QStringLiteral("/dev/null") });
    QVERIFY(terminal.waitForStarted());
    QByteArray output;
    const auto answer = [&](const QByteArray& promptText, const QByteArray& line) {
        QElapsedTimer waited;
        waited.start();
        while (!output.contains(promptText) && waited.elapsed() < 30000) {
            terminal.waitForReadyRead(1000);
            output += terminal.readAll();
        }
        terminal.write(line + "\n");
    };
    answer("数据库密码:", password);
    answer("再输入一次:", password);
    QVERIFY(terminal.waitForFinished(30000));
    output += terminal.readAll();

    QVERIFY2(terminal.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("数据库密码已保存"), output.constData());
    QVERIFY2(!output.contains(password), output.constData());
    QCOMPARE(CredentialStore::readPassword(), QString::fromUtf8(password));
}

void TestCredentialStore::toolPasswordRules_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refusal"); // part of the tool's message; empty: stored
    const auto row = [](const char* name, const QString& password, const QString& refusal) {
        QTest::newRow(name) << password << refusal;
    };
    row("spaces at the ends", "  q7 zz  ", "以空白字符(空格)开头或结尾");
    row("leading tab", "\tq7zz", "以空白字符(制表符)开头或结尾");
    row("trailing form feed", "q7zz\f", "以空白字符(换页符)开头或结尾");
    row("closing brace with a semicolon", "q7;z}z", "同时含有“}”和“;”");
    row("braced from the start", "{q7}zz", "以“{”开头并含有“}”");
    row("no-break and ideographic spaces at the ends", QStringLiteral("\u00A0q7zz\u3000"), "");
    row("closing brace", "q7}zz", "");
}

// What the tool refuses never reaches the store and is never echoed; what it
// takes is stored as typed.
void TestCredentialStore::toolPasswordRules()
{
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    const QString before = QStringLiteral("stored-before");
    CredentialStore::writePassword(before);
    QProcess process;
    const Run result = run(process, tool(), {}, password.toUtf8() + "\n");
    if (refusal.isEmpty()) {
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        QCOMPARE(CredentialStore::readPassword(), password);
        return;
    }
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.output.contains(refusal), qPrintable(result.output));
    QVERIFY2(!result.output.contains(QStringLiteral("q7")), qPrintable(result.output));
    QCOMPARE(CredentialStore::readPassword(), before);
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet("TAVRIX_PROBE_READ"))
        return probeReads(argc, argv);
    QCoreApplication application(argc, argv);
    TestCredentialStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_credentialstore.moc"
