// Connectivity is asked of the real system: of this machine, and of this
// binary run again (TAVRIX_PROBE_CONNECTIVITY set) inside a fresh network
// namespace (`unshare -n`, needs root) set up with real interfaces, with a
// dbus-daemon of the test's own as its system bus, on which a stand-in for
// NetworkManager (fixtures/networkmanager) answers, refuses or stays silent.

#include "core/error.h"
#include "core/wording.h"
#include "descriptorstaken.h"
#include "platform/connectivity.h"
#include "systembusstandin.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Child mode: ask as often as TAVRIX_PROBE_CONNECTIVITY says, printing each
// answer, or the message when the question could not be asked.
int probe(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int asks = std::max(1, qEnvironmentVariableIntValue("TAVRIX_PROBE_CONNECTIVITY"));
    for (int ask = 0; ask < asks; ++ask) {
        try {
            std::puts(Connectivity::isConnected() ? "connected" : "disconnected");
        } catch (const Error& error) {
            std::puts(error.message().toUtf8().constData());
        }
    }
    return 0;
}

const QString loopbackUp = QStringLiteral("ip link set lo up");
const QString vethUp = QStringLiteral("ip link add v0 type veth peer name v1 && ip addr add 10.9.9.9/24 dev v0"
                                      " && ip link set v1 up && ip link set v0 up");
// The networkManager column: nothing owns NetworkManager's name on the bus;
// no bus at all.
const QStringList notRunning;
const QStringList noSystemBus { QStringLiteral("no system bus") };
// The longest a question to NetworkManager may wait.
constexpr int networkManagerWaitMs = 500;

bool unshareAllowed()
{
    QProcess unshare;
    unshare.start(QStringLiteral("unshare"), { QStringLiteral("-n"), QStringLiteral("true") });
    return unshare.waitForFinished(30000) && unshare.exitStatus() == QProcess::NormalExit && unshare.exitCode() == 0;
}

// What the child printed and what the stand-in for NetworkManager logged.
struct Probed
{
    QStringList answers;
    QStringList asked;
};

} // namespace

class TestConnectivity : public QObject
{
    Q_OBJECT

private slots:
    void thisMachine();
    void descriptorsUsedUp();
    void networkNamespace_data();
    void networkNamespace();
    void oneConnectionForAllTicks();

private:
    // Runs the child `asks` times in a fresh network namespace set up by
    // `setup`, its system bus a stand-in on which the fixture runs with
    // `networkManager` as its arguments.
    void probeInNamespace(const QString& setup, const QStringList& networkManager, int asks, Probed& probed);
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
    QTest::addColumn<QStringList>("networkManager"); // the stand-in's arguments
    QTest::addColumn<QString>("setup"); // shell commands run in the namespace first
    QTest::addColumn<QString>("expected");

    QTest::newRow("loopback only, down") << notRunning << "true"
                                         << "disconnected";
    QTest::newRow("loopback up") << notRunning << loopbackUp << "disconnected";
    QTest::newRow("veth up with an address") << notRunning << vethUp << "connected";
    QTest::newRow("veth with an address, no carrier")
        << notRunning << "ip link add v0 type veth peer name v1 && ip addr add 10.9.9.9/24 dev v0 && ip link set v0 up"
        << "disconnected";
    QTest::newRow("veth up without an address")
        << notRunning
        << "sysctl -qw net.ipv6.conf.default.disable_ipv6=1"
           " && ip link add v0 type veth peer name v1 && ip link set v1 up && ip link set v0 up"
        << "disconnected";
    QTest::newRow("no system bus, veth up") << noSystemBus << vethUp << "connected";
    QTest::newRow("no system bus, loopback only") << noSystemBus << loopbackUp << "disconnected";

    // NetworkManager's word beats the interfaces, whichever way it goes.
    const auto state = [](int value) { return QStringList { QStringLiteral("state"), QString::number(value) }; };
    QTest::newRow("NetworkManager connected globally") << state(70) << loopbackUp << "connected";
    QTest::newRow("NetworkManager connected to a site") << state(60) << loopbackUp << "connected";
    QTest::newRow("NetworkManager connected locally") << state(50) << loopbackUp << "connected";
    QTest::newRow("NetworkManager disconnected") << state(20) << vethUp << "disconnected";
    QTest::newRow("NetworkManager disconnecting") << state(30) << vethUp << "disconnected";
    // Not knowing itself, it leaves the answer to the interfaces.
    QTest::newRow("NetworkManager connecting, veth up") << state(40) << vethUp << "connected";
    QTest::newRow("NetworkManager connecting, loopback only") << state(40) << loopbackUp << "disconnected";
    QTest::newRow("NetworkManager asleep, veth up") << state(10) << vethUp << "connected";
    QTest::newRow("NetworkManager unknown, loopback only") << state(0) << loopbackUp << "disconnected";
    const QStringList denied { QStringLiteral("denied") };
    QTest::newRow("NetworkManager refuses, veth up") << denied << vethUp << "connected";
    QTest::newRow("NetworkManager refuses, loopback only") << denied << loopbackUp << "disconnected";
    // Running but silent: not knowing is neither online nor offline.
    QTest::newRow("NetworkManager silent")
        << QStringList { QStringLiteral("silent") } << vethUp
        << Wording::networkProbeFailed(Wording::networkManagerSilent(networkManagerWaitMs));
}

void TestConnectivity::networkNamespace()
{
    QFETCH(QStringList, networkManager);
    QFETCH(QString, setup);
    QFETCH(QString, expected);

    if (!unshareAllowed())
        QSKIP("a network namespace of its own (unshare -n) needs root here");
    Probed probed;
    probeInNamespace(setup, networkManager, 1, probed);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(probed.answers, QStringList { expected });
}

// Every tick asks over the same connection: no new one per question.
void TestConnectivity::oneConnectionForAllTicks()
{
    if (!unshareAllowed())
        QSKIP("a network namespace of its own (unshare -n) needs root here");
    Probed probed;
    probeInNamespace(loopbackUp, { QStringLiteral("state"), QStringLiteral("70") }, 3, probed);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(probed.answers, QStringList(3, QStringLiteral("connected")));
    QCOMPARE(probed.asked.size(), 3);
    const QString first = probed.asked.constFirst();
    QVERIFY2(first.startsWith(QStringLiteral("Get State :")), qPrintable(first));
    QCOMPARE(probed.asked, QStringList(3, first));
}

void TestConnectivity::probeInNamespace(
    const QString& setup, const QStringList& networkManager, int asks, Probed& probed)
{
    SystemBusStandIn bus;
    QVERIFY2(!bus.address().isEmpty(), "dbus-daemon did not start");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
        networkManager == noSystemBus ? QStringLiteral("unix:path=/nonexistent/system_bus_socket") : bus.address());

    QProcess fixture;
    fixture.setProcessEnvironment(environment);
    if (!networkManager.isEmpty() && networkManager != noSystemBus) {
        fixture.start(QStringLiteral("/usr/bin/python3"),
            QStringList { QStringLiteral(FIXTURES_DIR "/networkmanager/networkmanager.py") } + networkManager);
        QVERIFY(fixture.waitForReadyRead(30000));
        QCOMPARE(fixture.readLine().trimmed(), QByteArray("ready"));
    }

    QProcess child;
    environment.insert(QStringLiteral("TAVRIX_PROBE_CONNECTIVITY"), QString::number(asks));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral("unshare"),
        { QStringLiteral("-n"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
            setup + QStringLiteral(" && exec \"$0\""), QCoreApplication::applicationFilePath() });
    // Well below the 25 s D-Bus itself waits for a reply: a child still
    // waiting on a silent NetworkManager by then would never have been bounded.
    QVERIFY(child.waitForFinished(20000));
    const QString error = QString::fromUtf8(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(error));
    probed.answers = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);

    if (fixture.state() == QProcess::Running) {
        fixture.terminate();
        QVERIFY(fixture.waitForFinished(30000));
        const QString log = QString::fromUtf8(fixture.readAllStandardOutput());
        probed.asked = log.split(u'\n', Qt::SkipEmptyParts);
    }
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
