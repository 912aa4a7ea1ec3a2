// The open-file limit at start-up: the program raises its own soft limit to
// what it needs where the hard limit allows, and where it does not, the built
// program ends at once with a message that says so (it used to abort inside
// the event loop's set-up).

#include "core/wording.h"
#include "platform/descriptors.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>

namespace {

// Sets the soft and hard open-file limits for as long as this lives.
class Limit
{
public:
    Limit(rlim_t soft, rlim_t hard)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const rlimit wanted { soft, hard };
        m_set = ::setrlimit(RLIMIT_NOFILE, &wanted) == 0;
    }
    ~Limit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); } // a lowered hard limit comes back for root only
    bool set() const { return m_set; }

    static rlim_t soft()
    {
        rlimit now {};
        ::getrlimit(RLIMIT_NOFILE, &now);
        return now.rlim_cur;
    }

private:
    rlimit m_saved {};
    bool m_set = false;
};

} // namespace

class TestDescriptors : public QObject
{
    Q_OBJECT

private slots:
    void ensure_data()
    {
        QTest::addColumn<int>("soft");
        QTest::addColumn<int>("hard");
        QTest::addColumn<int>("result");
        QTest::newRow("enough already") << 100 << 200 << 100;
        QTest::newRow("raised to what is needed") << 20 << 200 << 64;
        QTest::newRow("raised as far as the hard limit") << 20 << 40 << 40;
        QTest::newRow("hard limit too low") << 20 << 20 << 20;
    }

    void ensure()
    {
        if (::geteuid() != 0)
            QSKIP("raising the hard limit back afterwards needs root");
        QFETCH(int, soft);
        QFETCH(int, hard);
        QFETCH(int, result);
        const Limit limit(soft, hard);
        QVERIFY(limit.set());
        QCOMPARE(Descriptors::ensure(64), result);
        QCOMPARE(Limit::soft(), rlim_t(result));
    }

    void startWithTooFew()
    {
        QProcess program;
        program.setChildProcessModifier([] {
            const rlimit few { 20, 20 };
            ::setrlimit(RLIMIT_NOFILE, &few);
        });
        // It ends before it touches the desk; should it not, it finds no
        // screen, session bus or home of the desk's to touch.
        QTemporaryDir home;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TAVRIX_BINARY), {});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()).trimmed(), Wording::tooFewDescriptors(20, 64));
    }
};

QTEST_GUILESS_MAIN(TestDescriptors)
#include "tst_descriptors.moc"
