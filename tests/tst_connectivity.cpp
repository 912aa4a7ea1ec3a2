// Connectivity is asked of the real system: of this machine, and of this
// binary run again (TAVRIX_PROBE_CONNECTIVITY set) inside a fresh network
// namespace (`unshare -n`, needs root) set up with real interfaces.

#include "core/error.h"
#include "core/wording.h"
#include "descriptorstaken.h"
#include "platform/connectivity.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Child mode: print what isConnected() says.
int probe(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    std::puts(Connectivity::isConnected() ? "connected" : "disconnected");
    return 0;
}

} // namespace

class TestConnectivity : public QObject
{
    Q_OBJECT

private slots:
    void thisMachine();
    void descriptorsUsedUp();
    void networkNamespace_data();
    void networkNamespace();
};

void TestConnectivity::thisMachine()
{
    // The test machine has eth0 up with an address; nothing runs NetworkManager.
    QVERIFY(Connectivity::isConnected());
}

// With no descriptor left the kernel cannot be asked: that is an error that
// says why, not "disconnected"; with descriptors free again the answer is back.
void TestConnectivity::descriptorsUsedUp()
{
    QString message = QStringLiteral("(answered)");
    {
        DescriptorsTaken taken;
        QVERIFY(taken.full());
        try {
            Connectivity::isConnected();
        } catch (const Error& error) {
            message = error.message();
        }
    }
    QCOMPARE(message, Wording::networkProbeFailed(QString::fromLocal8Bit(std::strerror(EMFILE))));
    QVERIFY(Connectivity::isConnected());
}

void TestConnectivity::networkNamespace_data()
{
    QTest::addColumn<QString>("setup"); // shell commands run in the namespace first
    QTest::addColumn<QString>("expected");

    QTest::newRow("loopback only, down") << "true"
                                         << "disconnected";
    QTest::newRow("loopback up") << "ip link set lo up"
                                 << "disconnected";
    QTest::newRow("veth up with an address")
        << "ip link add v0 type veth peer name v1 && ip addr add 10.9.9.9/24 dev v0"
           " && ip link set v1 up && ip link set v0 up"
        << "connected";
    QTest::newRow("veth with an address, no carrier")
        << "ip link add v0 type veth peer name v1 && ip addr add 10.9.9.9/24 dev v0 && ip link set v0 up"
        << "disconnected";
    QTest::newRow("veth up without an address")
        << "sysctl -qw net.ipv6.conf.default.disable_ipv6=1"
           " && ip link add v0 type veth peer name v1 && ip link set v1 up && ip link set v0 up"
        << "disconnected";
}

void TestConnectivity::networkNamespace()
{
    QFETCH(QString, setup);
    QFETCH(QString, expected);

    QProcess unshare;
    unshare.start(QStringLiteral("unshare"), { QStringLiteral("-n"), QStringLiteral("true") });
    if (!unshare.waitForFinished(30000) || unshare.exitStatus() != QProcess::NormalExit || unshare.exitCode() != 0)
        QSKIP("a network namespace of its own (unshare -n) needs root here");

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRIX_PROBE_CONNECTIVITY"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral("unshare"),
        { QStringLiteral("-n"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
            setup + QStringLiteral(" && exec \"$0\""), QCoreApplication::applicationFilePath() });
    QVERIFY(child.waitForFinished(30000));
    const QString error = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(error));
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(), expected);
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet("TAVRIX_PROBE_CONNECTIVITY"))
        return probe(argc, argv);
    QCoreApplication application(argc, argv);
    TestConnectivity test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_connectivity.moc"
