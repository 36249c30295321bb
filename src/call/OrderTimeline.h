#pragma once

#include <QDateTime>
#include <QString>

// The one line that answers "where is my order" from a board row: when it was taken, where it stands,
// when it was picked up and how it stands against the requested time ("접수 12:01 · 배달지시 · 픽업
// 12:20 · 요청 13:01 (12분 남음)", "(8분 지남)" once the time has passed). Steps the row does not hold yet
// are left out.
struct OrderTimeline
{
    QString regTime;    // the board's registration time ("12:01:33")
    QString stateName;  // the board's state name ("배달지시")
    QString pickupTime; // the board's pick-up time, empty before the pick-up
    QString arriveFull; // "arrive_time" whole, as the board keeps it
};

// `now` is the desk's wall clock. A requested time that cannot be read shows as its text, without a count.
QString orderTimelineText(const OrderTimeline &order, const QDateTime &now);
