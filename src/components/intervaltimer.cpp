#include "components/intervaltimer.h"

#include <limits>

IntervalTimer::IntervalTimer(quint32 periodMs, QObject* parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &IntervalTimer::timeout);
    setPeriod(periodMs);
}

void IntervalTimer::setPeriod(quint32 periodMs)
{
    if (periodMs == m_period && (m_timer.isActive() || periodMs == 0))
        return;
    m_period = periodMs;
    if (periodMs == 0) {
        m_timer.stop();
        return;
    }
    // QTimer counts in int milliseconds; longer periods (over 24 days) are clamped.
    m_timer.start(int(qMin<quint32>(periodMs, quint32(std::numeric_limits<int>::max()))));
}
