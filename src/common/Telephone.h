#pragma once

#include <QString>
#include <QStringView>

// A customer's telephone as people write it ("010-1234-5678", "(02) 123 4567", "+82 10 …") is one
// number: two texts are the same telephone when their digits are the same.
QString telephoneDigits(QStringView text);
bool sameTelephone(QStringView a, QStringView b);

// The digits written the way the desk shows a number: 010-1234-5678, 02-123-4567, 031-123-4567,
// 0505-123-4567, 1588-1234. Digits of another shape stay as they are.
QString telephoneText(QStringView digits);
