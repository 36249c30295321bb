#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

// The board's clock: samples the wall clock once a second while active and reports each change of the
// wall-clock minute (not every 60 s from whenever it was started).
class MinuteClock : public QObject
{
    Q_OBJECT
public:
    using Source = std::function<QDateTime()>;
    explicit MinuteClock(QObject *parent = nullptr);

    void setActive(bool on);
    bool isActive() const { return m_timer.isActive(); }
    // The time source; the program's clock unless a test sets another.
    void setSource(Source source) { m_source = std::move(source); }
    // One sample, as the timer takes it each second.
    void sample();

signals:
    void minutesChanged();

private:
    QTimer m_timer;
    Source m_source;
    qint64 m_lastMinute = -1;
};
