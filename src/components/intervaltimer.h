#pragma once

#include <QTimer>

// A timer with the period rules of the old timer control: it is enabled from
// creation, giving it the period it already has leaves the running countdown
// alone, a different period restarts the countdown, and a period of 0 stops it
// (a later non-zero period starts it again).
class IntervalTimer : public QObject
{
    Q_OBJECT
public:
    IntervalTimer(quint32 periodMs, QObject* parent = nullptr);

    void setPeriod(quint32 periodMs);
    quint32 period() const { return m_period; }
    bool isRunning() const { return m_timer.isActive(); }
    // Milliseconds until the next timeout, -1 when stopped.
    int remainingTime() const { return m_timer.remainingTime(); }

signals:
    void timeout();

private:
    QTimer m_timer;
    quint32 m_period = 0;
};
