#include "BoardGuards.h"

#include "OrderBoard.h"
#include "OrderTime.h"
#include "widgets/StringGrid.h"

#include <QTime>

#include <vector>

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

// The digits of a telephone text, as sameTelephone compares them.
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

// Counts under the rows' own bytes, which stay in place while the board is read, in a small open table:
// the shop window opens on a board of tens of thousands of rows, and a general hash table's per-row cost
// is most of the count. The few shops become texts at the end.
class ShopCounter
{
public:
    ShopLoad &at(QByteArrayView shop)
    {
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        Slot &slot = find(m_slots, shop);
        if (!slot.used) {
            slot = {shop, {}, true};
            ++m_used;
        }
        return slot.load;
    }
    ShopLoads loads() const
    {
        ShopLoads loads;
        loads.reserve(qsizetype(m_used));
        for (const Slot &slot : m_slots) {
            if (slot.used)
                loads.insert(QString::fromUtf8(slot.shop), slot.load);
        }
        return loads;
    }

private:
    struct Slot
    {
        QByteArrayView shop;
        ShopLoad load;
        bool used = false;
    };
    static size_t hashOf(QByteArrayView bytes)
    {
        size_t h = 14695981039346656037ull; // FNV-1a
        for (const char c : bytes)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return h;
    }
    static Slot &find(std::vector<Slot> &table, QByteArrayView shop)
    {
        const size_t mask = table.size() - 1;
        for (size_t i = hashOf(shop) & mask;; i = (i + 1) & mask) {
            if (!table[i].used || table[i].shop == shop)
                return table[i];
        }
    }
    void grow()
    {
        std::vector<Slot> bigger(m_slots.empty() ? 64 : m_slots.size() * 2);
        for (const Slot &slot : m_slots) {
            if (slot.used)
                find(bigger, slot.shop) = slot;
        }
        m_slots.swap(bigger);
    }

    std::vector<Slot> m_slots;
    size_t m_used = 0;
};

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
    ShopCounter counted;
    const qint64 nowMs = wallClockMs(now);
    const int rows = board.gridRowCount();
    for (int row = 1; row < rows; ++row) {
        const QByteArrayView shop = board.cellUtf8(OrderBoard::ColCompanyId, row);
        if (shop.isEmpty() || !inProgress(board.cellUtf8(OrderBoard::ColStateCode, row)))
            continue;
        ShopLoad &load = counted.at(shop);
        ++load.inProgress;
        std::optional<qint64> requested = board.cellNumber(OrderBoard::ColArriveFull, row);
        if (!requested) {
            const std::optional<OrderMoment> m =
                readOrderMoment(board.cellUtf8(OrderBoard::ColArriveFull, row));
            if (m)
                requested = m->date.toJulianDay() * kMsPerDay + m->time.msecsSinceStartOfDay();
        }
        if (requested && nowMs >= *requested)
            ++load.late;
    }
    return counted.loads();
}

} // namespace BoardGuards
