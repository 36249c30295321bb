#include "OrderLabels.h"

#include "DeskError.h"
#include "func.h"

#include <QStringList>

#include <initializer_list>

namespace {

const QChar kBar(u'|');

QString field(const QString &text, int index)
{
    return GetToken(text, index, kBar);
}

QString joined(std::initializer_list<QString> fields)
{
    // Fields are joined unescaped: an AddressSplit of "A|B" and "7" becomes "A|B|7" and reads back
    // as "A" and "B", hence the stripping beforehand.
    return QStringList(fields).join(kBar);
}

} // namespace

PlaceLabel PlaceLabel::fromLabel(const QString &text)
{
    return {field(text, 0), field(text, 1), field(text, 2), field(text, 3)};
}

QString PlaceLabel::labelText() const
{
    return joined({lat, lng, x, y});
}

bool PlaceLabel::isPlaced() const
{
    try {
        return ToFloatDec(x, 5) > 0 && ToFloatDec(y, 5) > 0;
    } catch (const DeskError &) {
        return false; // a number out of range is no position either
    }
}

AddressSplit AddressSplit::fromLabel(const QString &text)
{
    return {field(text, 0), field(text, 1)};
}

QString AddressSplit::labelText() const
{
    return joined({name, number});
}

ShopAddressSplit ShopAddressSplit::fromLabel(const QString &text)
{
    return {field(text, 0), field(text, 1), field(text, 2)};
}

QString ShopAddressSplit::labelText() const
{
    return joined({addr1, addr2, addr3});
}

VanInfo VanInfo::fromLabel(const QString &text)
{
    return {field(text, 0), field(text, 1)};
}

QString VanInfo::labelText() const
{
    return joined({company, code});
}
