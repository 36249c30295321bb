#include "BoardGuards.h"

#include "OrderBoard.h"
#include "OrderTime.h"
#include "widgets/StringGrid.h"

#include <QTime>

namespace BoardGuards {
namespace {

constexpr qint64 kMsPerDay = 24 * 60 * 60 * 1000;

// The moment on the desk's wall clock as the board keeps the requested time beside its text.
qint64 wallClockMs(const QDateTime &at)
{
    return at.date().toJulianDay() * kMsPerDay + at.time().msecsSinceStartOfDay();
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The digits of a telephone text, as SameTelephone compares them.
QByteArray digitsOf(QStringView text)
{
    QByteArray digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits += char(c.unicode());
    }
    return digits;
}

QByteArray foldedUtf8(const QString &text)
{
    QByteArray folded;
    for (const char c : text.toUtf8()) {
        if (!isBlank(c))
            folded += c;
    }
    return folded;
}

// Whether the kept characters of `cell` are exactly `want`; the row's text is walked in place, since the
// whole board is read at every press.
template <typename Keep> bool sameKept(QByteArrayView cell, const QByteArray &want, Keep keep)
{
    qsizetype at = 0;
    for (const char c : cell) {
        if (!keep(c))
            continue;
        if (at == want.size() || want[at] != c)
            return false;
        ++at;
    }
    return at == want.size();
}

// How long ago the board's time of day was, taken as the last such moment at or before now.
std::optional<qint64> secondsSince(QByteArrayView timeOfDay, const QDateTime &now)
{
    const QString text = QString::fromUtf8(timeOfDay).trimmed();
    QTime time = QTime::fromString(text, QStringLiteral("H:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(text, QStringLiteral("H:mm"));
    if (!time.isValid())
        return std::nullopt;
    // Wall-clock arithmetic, as the agent reads the times: no time zone in between.
    qint64 ago =
        (wallClockMs(now) - (now.date().toJulianDay() * kMsPerDay + time.msecsSinceStartOfDay())) / 1000;
    if (ago < -kClockSkewSecs)
        ago += kMsPerDay / 1000;
    return ago;
}

} // namespace

bool inProgress(QByteArrayView stateCode)
{
    return stateCode != "5" && stateCode != "9";
}

std::vector<SameCustomerOrder> findSameCustomer(const StringGridModel &board, const NewOrder &order,
                                                const QDateTime &now)
{
    std::vector<SameCustomerOrder> found;
    const QByteArray telephone = digitsOf(order.telephone);
    const QByteArray address = foldedUtf8(order.address);
    if (telephone.isEmpty() && address.isEmpty())
        return found;
    const auto isDigit = [](char c) {
        return c >= '0' && c <= '9';
    };
    const auto notBlank = [](char c) {
        return !isBlank(c);
    };
    const int rows = board.gridRowCount();
    for (int row = 1; row < rows; ++row) {
        const bool sameTelephone =
            !telephone.isEmpty() &&
            sameKept(board.cellUtf8(OrderBoard::ColCustomerTel, row), telephone, isDigit);
        const bool sameAddress =
            !address.isEmpty() && sameKept(board.cellUtf8(OrderBoard::ColAddress, row), address, notBlank);
        if (!sameTelephone && !sameAddress)
            continue;
        if (board.cellUtf8(OrderBoard::ColOrderNo, row).isEmpty() ||
            !inProgress(board.cellUtf8(OrderBoard::ColStateCode, row)))
            continue;
        // An order whose registration time cannot be read cannot be called recent.
        const std::optional<qint64> age = secondsSince(board.cellUtf8(OrderBoard::ColRegTime, row), now);
        if (!age || *age > kRecentSecs)
            continue;
        const auto text = [&board, row](int col) {
            return QString::fromUtf8(board.cellUtf8(col, row));
        };
        found.push_back({row, text(OrderBoard::ColShopName), text(OrderBoard::ColRegTime),
                         text(OrderBoard::ColState), sameTelephone, sameAddress});
    }
    return found;
}

ShopLoads countShopLoads(const StringGridModel &board, const QDateTime &now)
{
    // Counted under the row's own bytes, which stay in place while the board is read; the few shops are
    // made texts at the end.
    QHash<QByteArrayView, ShopLoad> counted;
    const qint64 nowMs = wallClockMs(now);
    const int rows = board.gridRowCount();
    QByteArrayView lastShop;
    ShopLoad *last = nullptr;
    for (int row = 1; row < rows; ++row) {
        const QByteArrayView shop = board.cellUtf8(OrderBoard::ColCompanyId, row);
        if (shop.isEmpty() || !inProgress(board.cellUtf8(OrderBoard::ColStateCode, row)))
            continue;
        // Rows of one shop often follow one another; the table is looked up only when the shop changes,
        // and the entry taken then stays valid until the next look-up.
        if (!last || shop != lastShop) {
            last = &counted[shop];
            lastShop = shop;
        }
        ++last->inProgress;
        std::optional<qint64> requested = board.cellNumber(OrderBoard::ColArriveFull, row);
        if (!requested) {
            const std::optional<OrderMoment> m =
                ReadOrderMoment(board.cellUtf8(OrderBoard::ColArriveFull, row));
            if (m)
                requested = m->date.toJulianDay() * kMsPerDay + m->time.msecsSinceStartOfDay();
        }
        if (requested && nowMs >= *requested)
            ++last->late;
    }
    ShopLoads loads;
    loads.reserve(counted.size());
    for (auto it = counted.cbegin(); it != counted.cend(); ++it)
        loads.insert(QString::fromUtf8(it.key()), it.value());
    return loads;
}

} // namespace BoardGuards
