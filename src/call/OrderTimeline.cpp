#include "OrderTimeline.h"

#include "board/OrderTime.h"

#include <QStringList>
#include <QStringView>
#include <QTime>

#include <cstdlib>
#include <optional>

namespace {

constexpr qint64 kMsPerMinute = 60 * 1000;
constexpr qint64 kMsPerDay = 24 * 60 * kMsPerMinute;

// A clock time of the board as hours and minutes; a text the desk cannot read stays as it came.
QString shortTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const QString &format : {QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")}) {
        const QTime time = QTime::fromString(trimmed, format);
        if (time.isValid())
            return time.toString(QStringLiteral("HH:mm"));
    }
    return trimmed;
}

// Both moments on the desk's wall clock, as the board's minute column counts them.
qint64 wallClockMs(const QDate &date, const QTime &time)
{
    return date.toJulianDay() * kMsPerDay + time.msecsSinceStartOfDay();
}

QString requestedPart(const QString &arriveFull, const QDateTime &now)
{
    const std::optional<OrderMoment> moment = readOrderMoment(QStringView(arriveFull));
    if (!moment)
        return QStringLiteral("요청 ") + arriveFull.trimmed();
    QString when = moment->time.toString(QStringLiteral("HH:mm"));
    // A reservation for another day says which day, or the minutes would read as today's.
    if (moment->date != now.date())
        when = moment->date.toString(QStringLiteral("MM-dd ")) + when;
    const qint64 requested = wallClockMs(moment->date, moment->time);
    const qint64 current = wallClockMs(now.date(), now.time());
    const qint64 minutes = std::llabs(requested - current) / kMsPerMinute;
    const QString count = current < requested ? QStringLiteral("(%1분 남음)").arg(minutes)
                                              : QStringLiteral("(%1분 지남)").arg(minutes);
    return QStringLiteral("요청 %1 %2").arg(when, count);
}

} // namespace

QString orderTimelineText(const OrderTimeline &order, const QDateTime &now)
{
    QStringList steps;
    if (!order.regTime.trimmed().isEmpty())
        steps << QStringLiteral("접수 ") + shortTime(order.regTime);
    if (!order.stateName.trimmed().isEmpty())
        steps << order.stateName.trimmed();
    if (!order.pickupTime.trimmed().isEmpty())
        steps << QStringLiteral("픽업 ") + shortTime(order.pickupTime);
    if (!order.arriveFull.trimmed().isEmpty())
        steps << requestedPart(order.arriveFull, now);
    return steps.join(QStringLiteral(" · "));
}
