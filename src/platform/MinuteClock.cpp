#include "MinuteClock.h"

#include "AppClock.h"

MinuteClock::MinuteClock(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &MinuteClock::sample);
}

void MinuteClock::setActive(bool on)
{
    if (on == m_timer.isActive())
        return;
    if (on) {
        m_lastMinute = -1;
        sample();
        m_timer.start();
    } else {
        m_timer.stop();
    }
}

void MinuteClock::sample()
{
    const QDateTime now = m_source ? m_source() : AppClock::now();
    const qint64 minute = now.toSecsSinceEpoch() / 60;
    // The first sample only notes the minute; a change is reported from then on.
    if (m_lastMinute >= 0 && minute != m_lastMinute)
        emit minutesChanged();
    m_lastMinute = minute;
}
