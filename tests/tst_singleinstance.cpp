// One program per desk user and desktop: the claim on Linux, between processes
// of this user, after a killed holder, against a stopped holder, per desktop,
// and next to another user's program.

#include "platform/singleinstance.h"

#include <QtTest>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Claim = SingleInstance::Claim;

// The variables that say which desktop a program is on, set in a child.
struct Desktop
{
    const char* display = nullptr;
    const char* wayland = nullptr;
    const char* session = nullptr;

    void apply() const
    {
        const auto set = [](const char* name, const char* value) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        set("DISPLAY", display);
        set("WAYLAND_DISPLAY", wayland);
        set("XDG_SESSION_ID", session);
    }
};

// A claim's outcome as a child's exit status, and back.
int statusOf(Claim claim)
{
    return claim == Claim::Held ? 0 : claim == Claim::Shown ? 1 : 2;
}
const char* nameOf(int status)
{
    switch (status) {
    case 0:
        return "held";
    case 1:
        return "shown";
    case 2:
        return "not answering";
    }
    return "ended otherwise";
}

// Whether the holder has a request waiting, within the time given.
bool requestArrives(const SingleInstance& holder, int milliseconds)
{
    pollfd watched { int(holder.requestHandle()), POLLIN, 0 };
    return holder.requestHandle() >= 0 && poll(&watched, 1, milliseconds) == 1;
}

// A child process that claims on desktop, as user uid (when not -1), and
// reports the outcome through its exit status (statusOf). A claim that hangs
// is ended after 20 s.
pid_t claimInChild(const Desktop& desktop = {}, uid_t uid = uid_t(-1))
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    alarm(20);
    desktop.apply();
    if (uid != uid_t(-1) && (setgid(uid) != 0 || setuid(uid) != 0))
        _exit(3);
    SingleInstance instance;
    _exit(statusOf(instance.claim()));
}

// A child that holds the name on desktop and answers every start, as the
// program's event loop does; it writes 'q' to requests for each answer. Returns
// once it holds the name; it runs until killed.
pid_t holdInChild(const Desktop& desktop = {}, int requests = -1)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        desktop.apply();
        SingleInstance holder;
        const char state = holder.claim() == Claim::Held ? 'h' : 'r';
        (void)!write(ready[1], &state, 1);
        for (;;) {
            if (requestArrives(holder, -1) && holder.takeRequest() && requests >= 0)
                (void)!write(requests, "q", 1);
        }
    }
    char state = 0;
    const bool held = read(ready[0], &state, 1) == 1 && state == 'h';
    close(ready[0]);
    close(ready[1]);
    if (!held) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

int exitStatus(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void end(pid_t child)
{
    kill(child, SIGCONT);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace

Q_DECLARE_METATYPE(Desktop)

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void secondStartIsAnswered();
    void claimIsFreeAgainOnceTheHolderEnds();
    void killedHolderLeavesNothingBehind();
    void stoppedHolderIsNamedNotWaitedFor();
    void onePerDesktop_data();
    void onePerDesktop();
    void otherUsersKeepTheirOwn();
    void anotherUserHoldingThisUsersNameBlocksNothing();
    void watchCallsBackFromTheEventLoop();
};

// The test's own claims are on no desktop; children set theirs.
void TestSingleInstance::initTestCase()
{
    Desktop().apply();
}

void TestSingleInstance::secondStartIsAnswered()
{
    SingleInstance first;
    QCOMPARE(first.claim(), Claim::Held);
    QVERIFY(!requestArrives(first, 0));

    const pid_t second = claimInChild();
    QVERIFY(requestArrives(first, 2000));
    QVERIFY(first.takeRequest());
    QCOMPARE(nameOf(exitStatus(second)), nameOf(statusOf(Claim::Shown))); // the program would end
    QVERIFY(!requestArrives(first, 0)); // one start, one request
}

void TestSingleInstance::claimIsFreeAgainOnceTheHolderEnds()
{
    {
        SingleInstance first;
        QCOMPARE(first.claim(), Claim::Held);
    }
    SingleInstance again;
    QCOMPARE(again.claim(), Claim::Held);
}

void TestSingleInstance::killedHolderLeavesNothingBehind()
{
    const pid_t holder = holdInChild();
    QVERIFY(holder > 0);
    SingleInstance whileHeld;
    QCOMPARE(whileHeld.claim(), Claim::Shown);

    kill(holder, SIGKILL);
    QCOMPARE(exitStatus(holder), 128 + SIGKILL);
    SingleInstance afterKill;
    QCOMPARE(afterKill.claim(), Claim::Held);
}

// A holder that is stopped (or stuck) answers nothing: every start says so
// and ends, also once its queue of requests is full. Ten starts at once (its
// queue holds fewer). Resumed, it answers what waited, and starts are shown.
void TestSingleInstance::stoppedHolderIsNamedNotWaitedFor()
{
    int requests[2];
    QCOMPARE(pipe(requests), 0);
    const pid_t holder = holdInChild({}, requests[1]);
    QVERIFY(holder > 0);
    QCOMPARE(kill(holder, SIGSTOP), 0);

    QList<pid_t> starts;
    for (int i = 0; i < 10; ++i)
        starts << claimInChild();
    QStringList outcomes;
    for (const pid_t start : std::as_const(starts))
        outcomes << QString::fromLatin1(nameOf(exitStatus(start)));
    QCOMPARE(outcomes, QStringList(10, QString::fromLatin1(nameOf(statusOf(Claim::NotAnswering)))));

    QCOMPARE(kill(holder, SIGCONT), 0);
    pollfd answered { requests[0], POLLIN, 0 };
    QVERIFY2(poll(&answered, 1, 5000) == 1, "the resumed holder did not take the waiting requests");
    SingleInstance afterResume;
    QCOMPARE(afterResume.claim(), Claim::Shown);
    end(holder);
    close(requests[0]);
    close(requests[1]);
}

// Two desktops of one user (two logins, two displays) run a program each; a
// start goes to the one on its own desktop. The display decides where there
// is one, since programs of one desktop session do not all carry its id.
void TestSingleInstance::onePerDesktop_data()
{
    QTest::addColumn<Desktop>("running");
    QTest::addColumn<Desktop>("started");
    QTest::addColumn<bool>("sameDesktop");
    const auto x = [](const char* display, const char* session = nullptr) {
        return Desktop { display, nullptr, session };
    };
    QTest::newRow("displays :73 and :74") << x(":73") << x(":74") << false;
    QTest::newRow(":73 and its screen :73.0") << x(":73") << x(":73.0") << true;
    QTest::newRow(":73 and unix:73") << x(":73") << x("unix:73") << true;
    QTest::newRow("remote display and local one") << x("localhost:10.0") << x(":10") << false;
    QTest::newRow("one display, one started without its session id") << x(":73", "5") << x(":73") << true;
    QTest::newRow("Wayland displays") << Desktop { nullptr, "wayland-0" } << Desktop { nullptr, "wayland-1" } << false;
    QTest::newRow("no display, sessions 5 and 6") << x(nullptr, "5") << x(nullptr, "6") << false;
    QTest::newRow("no display, session 5 twice") << x(nullptr, "5") << x(nullptr, "5") << true;
}

void TestSingleInstance::onePerDesktop()
{
    QFETCH(Desktop, running);
    QFETCH(Desktop, started);
    QFETCH(bool, sameDesktop);
    const pid_t holder = holdInChild(running);
    QVERIFY(holder > 0);
    const int status = exitStatus(claimInChild(started));
    end(holder);
    QCOMPARE(nameOf(status), nameOf(statusOf(sameDesktop ? Claim::Shown : Claim::Held)));
}

void TestSingleInstance::otherUsersKeepTheirOwn()
{
    if (getuid() != 0)
        QSKIP("needs root to start a program as another user");
    SingleInstance mine;
    QCOMPARE(mine.claim(), Claim::Held);
    const uid_t nobody = 65534;
    QCOMPARE(nameOf(exitStatus(claimInChild({}, nobody))), nameOf(statusOf(Claim::Held))); // a name of its own
    QVERIFY(!requestArrives(mine, 200)); // and did not ask this user's program
}

void TestSingleInstance::anotherUserHoldingThisUsersNameBlocksNothing()
{
    if (getuid() != 0)
        QSKIP("needs root to start a program as another user");
    // A process of another user binds root's name ("\0tavrix-0") and listens.
    int ready[2];
    QCOMPARE(pipe(ready), 0);
    const pid_t squatter = fork();
    if (squatter == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        // Pretend to be root's program: the same abstract name.
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const char name[] = "tavrix-0";
        std::memcpy(address.sun_path + 1, name, sizeof name - 1);
        const bool bound = bind(socket, reinterpret_cast<sockaddr*>(&address),
                               socklen_t(offsetof(sockaddr_un, sun_path) + sizeof name))
                == 0
            && listen(socket, 8) == 0;
        const char state = bound ? 'h' : 'r';
        (void)!write(ready[1], &state, 1);
        sleep(60);
        _exit(0);
    }
    char state = 0;
    QCOMPARE(read(ready[0], &state, 1), 1);
    close(ready[0]);
    close(ready[1]);
    QCOMPARE(state, 'h');

    SingleInstance mine;
    const Claim claim = mine.claim();
    end(squatter);
    QVERIFY2(claim == Claim::Held, "another user's socket under this user's name stopped the program");
}

void TestSingleInstance::watchCallsBackFromTheEventLoop()
{
    SingleInstance first;
    QCOMPARE(first.claim(), Claim::Held);
    QObject context;
    int shown = 0;
    first.watch(&context, [&shown] { ++shown; });
    for (int start = 1; start <= 2; ++start) {
        const pid_t second = claimInChild();
        QTRY_COMPARE_WITH_TIMEOUT(shown, start, 2000);
        QCOMPARE(nameOf(exitStatus(second)), nameOf(statusOf(Claim::Shown)));
    }
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
