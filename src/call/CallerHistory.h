#pragma once

#include "board/GridRead.h"

#include <QByteArray>
#include <QString>

// A caller's past orders read from the finished-order search's answer for their number: the rows of the
// card's past-order table and the counts below it. Pure, so it runs on a worker.
struct CallerHistory
{
    // The card shows the newest this many; the counts take in every order of the answer.
    static constexpr int kShown = 20;

    GridRead past;        // rows in the card's past-order columns, newest first
    int delivered = 0;    // orders of this number delivered
    int cancelled = 0;    // and cancelled
    bool refused = false; // the service refused the search

    // Reads the answer. The search word matches any telephone holding the digits, so orders of another
    // number (a longer one that contains these digits) are left out.
    static CallerHistory fromReply(const QByteArray &bytes, const QString &digits);
};
