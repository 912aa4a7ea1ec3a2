// One program per desk user: the claim on Linux, between processes of this
// user, after a killed holder, and next to another user's program.

#include "platform/singleinstance.h"

#include <QtTest>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether the holder has a request waiting, within the time given.
bool requestArrives(const SingleInstance& holder, int milliseconds)
{
    pollfd watched { int(holder.requestHandle()), POLLIN, 0 };
    return holder.requestHandle() >= 0 && poll(&watched, 1, milliseconds) == 1;
}

// A child process that claims as user uid (when not -1) and reports through
// its exit status: 0 when the claim held, 1 when it was refused. With
// holdFor > 0 it keeps the claim that long and is left running.
pid_t claimInChild(uid_t uid, int holdFor, int readyPipe = -1)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    if (uid != uid_t(-1) && (setgid(uid) != 0 || setuid(uid) != 0))
        _exit(3);
    SingleInstance instance;
    const bool held = instance.claim();
    if (readyPipe >= 0) {
        const char ready = held ? 'h' : 'r';
        (void)!write(readyPipe, &ready, 1);
    }
    if (held && holdFor > 0)
        sleep(unsigned(holdFor));
    _exit(held ? 0 : 1);
}

int exitStatus(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondClaimAsksTheFirst();
    void claimIsFreeAgainOnceTheHolderEnds();
    void killedHolderLeavesNothingBehind();
    void otherUsersKeepTheirOwn();
    void anotherUserHoldingThisUsersNameBlocksNothing();
    void watchCallsBackFromTheEventLoop();
};

void TestSingleInstance::secondClaimAsksTheFirst()
{
    SingleInstance first;
    QVERIFY(first.claim());
    QVERIFY(!requestArrives(first, 0));

    const pid_t second = claimInChild(uid_t(-1), 0);
    QCOMPARE(exitStatus(second), 1); // refused: the program would end
    QVERIFY(requestArrives(first, 1000));
    QVERIFY(first.takeRequest());
    QVERIFY(!requestArrives(first, 0)); // one start, one request
}

void TestSingleInstance::claimIsFreeAgainOnceTheHolderEnds()
{
    {
        SingleInstance first;
        QVERIFY(first.claim());
    }
    SingleInstance again;
    QVERIFY(again.claim());
}

void TestSingleInstance::killedHolderLeavesNothingBehind()
{
    int ready[2];
    QCOMPARE(pipe(ready), 0);
    const pid_t holder = claimInChild(uid_t(-1), 60, ready[1]);
    char state = 0;
    QCOMPARE(read(ready[0], &state, 1), 1);
    close(ready[0]);
    close(ready[1]);
    QCOMPARE(state, 'h');

    SingleInstance whileHeld;
    QVERIFY(!whileHeld.claim());

    kill(holder, SIGKILL);
    QCOMPARE(exitStatus(holder), 128 + SIGKILL);
    SingleInstance afterKill;
    QVERIFY(afterKill.claim());
}

void TestSingleInstance::otherUsersKeepTheirOwn()
{
    if (getuid() != 0)
        QSKIP("needs root to start a program as another user");
    SingleInstance mine;
    QVERIFY(mine.claim());
    const uid_t nobody = 65534;
    QCOMPARE(exitStatus(claimInChild(nobody, 0)), 0); // held: nobody has a name of its own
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
    const bool runs = mine.claim();
    kill(squatter, SIGKILL);
    exitStatus(squatter);
    QVERIFY2(runs, "another user's socket under this user's name stopped the program");
}

void TestSingleInstance::watchCallsBackFromTheEventLoop()
{
    SingleInstance first;
    QVERIFY(first.claim());
    QObject context;
    int shown = 0;
    first.watch(&context, [&shown] { ++shown; });
    QCOMPARE(exitStatus(claimInChild(uid_t(-1), 0)), 1);
    QTRY_COMPARE_WITH_TIMEOUT(shown, 1, 2000);
    QCOMPARE(exitStatus(claimInChild(uid_t(-1), 0)), 1);
    QTRY_COMPARE_WITH_TIMEOUT(shown, 2, 2000);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
