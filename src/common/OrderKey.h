#pragma once

#include <QHashFunctions>
#include <QString>

// The key of one delivery order: the centre, the company (shop) and the order number. It is the one
// carrier of an order's identity on the desk, from a board row to the edit dialog's save; the texts it is
// made from and written to (the board's columns, the dialog's labels, the request's parameters, the
// notice line) convert once at their edge. Requests carry it through OrderService::keyParams, notices to
// the other desks as "code|C|K|N" (ManagerLink::sendOrderNotice).
struct OrderKey
{
    QString C; // centre id
    QString K; // company id
    QString N; // order number

    // All three parts given: an order that can be opened, changed or cancelled.
    bool isComplete() const { return !C.isEmpty() && !K.isEmpty() && !N.isEmpty(); }
    // K and N given: a refresh reads this one order; otherwise it reloads the whole board.
    bool namesOneOrder() const { return !K.isEmpty() && !N.isEmpty(); }
    OrderKey trimmed() const { return {C.trimmed(), K.trimmed(), N.trimmed()}; }

    friend bool operator==(const OrderKey &, const OrderKey &) = default;
    friend size_t qHash(const OrderKey &key, size_t seed = 0)
    {
        return qHashMulti(seed, key.C, key.K, key.N);
    }
};
