#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QStringView>
#include <QTime>

#include <optional>

// A date-time of an order record on the desk's wall clock: the date and the time as the agent reads them,
// with no time zone in between.
struct OrderMoment
{
    QDate date;
    QTime time;
};

// Reads a date-time of an order record ("arrive_time" and its kin) as the desk's Korean date and time
// settings read it: "YYYY-MM-DD HH:NN:SS", also without seconds, with a fraction of a second, fields
// without their leading zero, "/" between the date's fields, the 12-hour clock of Korean Windows
// ("2024-03-05 오후 2:07:09") and of English Windows ("2:07:09 PM"), and a date alone, which is midnight
// of that day. Anything else is no date-time.
std::optional<OrderMoment> readOrderMoment(QStringView text);
// The same, from the UTF-8 of the text.
std::optional<OrderMoment> readOrderMoment(QByteArrayView utf8);
