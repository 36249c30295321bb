#pragma once

// The texts the order grids put in their cells, made from a record's UTF-8 bytes: the whole board makes
// them for every order, so the common path reads the bytes in place and makes no QString.

#include <QByteArray>
#include <QByteArrayView>

// Where a text must be made, it is made in `scratch`, which the caller keeps from row to row; the result
// is valid until `scratch` changes.

// The time of a date-time text: what GetToken(text, 1, ' ') gives.
QByteArrayView timePartUtf8(QByteArrayView dateTime, QByteArray &scratch);
// The three address members joined by blanks with the blanks at both ends trimmed.
QByteArrayView addressUtf8(QByteArrayView addr1, QByteArrayView addr2, QByteArrayView addr3,
                           QByteArray &scratch);
// StatusName and PaymentName of a code.
QByteArrayView statusNameUtf8(QByteArrayView code);
QByteArrayView paymentNameUtf8(QByteArrayView code);
