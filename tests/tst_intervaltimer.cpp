// The poll timer's period rules: the same period leaves the countdown running,
// another restarts it, 0 stops the timer and a later period starts it again.

#include "components/intervaltimer.h"

#include <QSignalSpy>
#include <QtTest>

class TestIntervalTimer : public QObject
{
    Q_OBJECT

private slots:
    void periodRules()
    {
        // Coarse timers may fire up to 5 % off their period: the margins allow for it.
        IntervalTimer timer(10000);
        QVERIFY(timer.isRunning());
        QTest::qWait(1200);
        timer.setPeriod(10000); // the same period: the countdown goes on
        QVERIFY(timer.remainingTime() <= 9800);
        timer.setPeriod(20000); // a new period: the countdown restarts
        QVERIFY(timer.remainingTime() > 15000);
        timer.setPeriod(0);
        QVERIFY(!timer.isRunning());
        timer.setPeriod(5000);
        QVERIFY(timer.isRunning());
    }

    void firesAtItsPeriod()
    {
        IntervalTimer timer(50);
        QSignalSpy ticks(&timer, &IntervalTimer::timeout);
        QTRY_VERIFY(ticks.size() >= 2);
        timer.setPeriod(0);
        const qsizetype after = ticks.size();
        QTest::qWait(200);
        QCOMPARE(ticks.size(), after); // stopped: no more ticks
    }
};

QTEST_GUILESS_MAIN(TestIntervalTimer)
#include "tst_intervaltimer.moc"
