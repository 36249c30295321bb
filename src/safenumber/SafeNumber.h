#pragma once

#include <QString>

#include <QCoro/QCoroTask>

// The safe number of a customer: a "050" masking number that the safe-number service assigns and
// forwards to the customer's telephone. The order entry asks for it when an order is saved, the edit
// dialog when the customer's number was changed.
//
// Gives the safe number to send: the telephone itself when it already is a "050" number, the service's
// "RESULT" when it is exactly 11 characters, and `prior` on every other path (fewer than 8 digits, a
// failed post, a reply that cannot be read). It never throws. A service that cannot be reached gets the
// post client's own error box, since no error handler is attached for this request.
QCoro::Task<QString> AssignSafeNumber(QString telephone, QString prior);

namespace SafeNumber {
// The request path on the service's host and port ([safenumber] server and port).
inline constexpr char16_t kPath[] = u"/ansim1/index_assign.jsp";
inline constexpr int kTimeOutMs = 5000;
} // namespace SafeNumber
