#pragma once

#include <QString>

#include <QCoro/QCoroTask>

// The safe number of a customer: a "050" masking number that the safe-number service assigns and
// forwards to the customer's telephone, asked for when an order is saved or its number changed.
//
// Gives the telephone itself when it already is a "050" number, the service's "RESULT" when it is
// exactly 11 characters, and `prior` on every other path (fewer than 8 digits, a failed post, a reply
// that cannot be read). It never throws. No error handler is attached, so a service that cannot be
// reached gets the post client's own error box.
QCoro::Task<QString> AssignSafeNumber(QString telephone, QString prior);

namespace SafeNumber {
// The request path on the service's host and port ([safenumber] server and port).
inline constexpr char16_t kPath[] = u"/ansim1/index_assign.jsp";
inline constexpr int kTimeOutMs = 5000;
} // namespace SafeNumber
