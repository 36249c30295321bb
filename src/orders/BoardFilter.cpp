#include "BoardFilter.h"

#include "OrderBoard.h"
#include "widgets/StringGrid.h"

#include <charconv>
#include <cstring>

namespace {

using B = OrderBoard;

// The digits of a text, the telephone's only part that counts: "010-1234-5678" and "01012345678" are
// one number. Telephones are short; a longer cell is cut at the buffer's end.
qsizetype digitsOf(QByteArrayView text, char *out, qsizetype room)
{
    qsizetype n = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9' && n < room)
            out[n++] = c;
    }
    return n;
}

bool holds(QByteArrayView haystack, QByteArrayView needle)
{
    if (needle.isEmpty())
        return true;
    if (needle.size() > haystack.size())
        return false;
    const char first = needle.front();
    const char *end = haystack.data() + haystack.size() - needle.size() + 1;
    for (const char *p = haystack.data(); p < end; ++p) {
        p = static_cast<const char *>(std::memchr(p, first, static_cast<size_t>(end - p)));
        if (!p)
            return false;
        if (std::memcmp(p, needle.data(), static_cast<size_t>(needle.size())) == 0)
            return true;
    }
    return false;
}

// A cell that holds a whole number ("-35", "18000"), or nothing. Empty and unreadable cells sort first.
std::optional<qint64> numberOf(QByteArrayView text)
{
    qint64 value = 0;
    const char *begin = text.data();
    const char *end = begin + text.size();
    const auto [at, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || at == begin)
        return std::nullopt;
    return value;
}

bool sortsAsNumber(int col)
{
    return col == B::ColMinutes || col == B::ColAmount;
}

} // namespace

int BoardFilter::stateGroupOf(QByteArrayView code)
{
    if (code == "1")
        return Ordered;
    if (code == "2")
        return RiderAssigned;
    if (code == "3")
        return PickedUp;
    if (code == "4" || code == "5")
        return -1;
    return Registered;
}

QString BoardFilter::stateGroupName(int group)
{
    switch (group) {
    case Registered:
        return QStringLiteral("접수");
    case Ordered:
        return QStringLiteral("배달지시");
    case RiderAssigned:
        return QStringLiteral("기사배정");
    case PickedUp:
        return QStringLiteral("상품픽업");
    default:
        return QString();
    }
}

BoardFilter::BoardFilter(StringGridModel *board, QObject *parent)
    : QSortFilterProxyModel(parent), m_board(board)
{
    // Sort column -1: the board's own order until the agent sorts by a column.
    setDynamicSortFilter(true);
    setSourceModel(board);
}

QByteArray BoardFilter::orderKey(QByteArrayView companyId, QByteArrayView orderNo)
{
    QByteArray key;
    key.reserve(companyId.size() + orderNo.size() + 1);
    key.append(companyId).append('\x1f').append(orderNo);
    return key;
}

void BoardFilter::setSearchText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_text)
        return;
    m_text = trimmed;
    m_textUtf8 = trimmed.toUtf8();
    m_textDigits.resize(m_textUtf8.size());
    m_textDigits.resize(digitsOf(m_textUtf8, m_textDigits.data(), m_textDigits.size()));
    invalidateRowsFilter();
}

void BoardFilter::setStateShown(int group, bool shown)
{
    if (group < 0 || group >= StateGroupCount || m_shown[static_cast<size_t>(group)] == shown)
        return;
    m_shown[static_cast<size_t>(group)] = shown;
    invalidateRowsFilter();
}

void BoardFilter::setFlashing(const QSet<QByteArray> &orderKeys)
{
    if (orderKeys == m_flashing)
        return;
    m_flashing = orderKeys;
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
}

bool BoardFilter::isFlashing(int gridRow) const
{
    if (m_flashing.isEmpty() || gridRow < 1)
        return false;
    return m_flashing.contains(
        orderKey(m_board->cellUtf8(B::ColCompanyId, gridRow), m_board->cellUtf8(B::ColOrderNo, gridRow)));
}

QVariant BoardFilter::data(const QModelIndex &index, int role) const
{
    if (role == Qt::BackgroundRole && !m_flashing.isEmpty() && index.isValid()) {
        const QModelIndex source = mapToSource(index);
        if (isFlashing(source.row() + 1))
            return flashColor();
    }
    return QSortFilterProxyModel::data(index, role);
}

bool BoardFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const int row = sourceRow + 1;
    const int group = stateGroupOf(m_board->cellUtf8(B::ColStateCode, row));
    // The empty row of an empty board stays: the board keeps one data row, as it always has.
    if (m_board->cellUtf8(B::ColCompanyId, row).isEmpty())
        return m_text.isEmpty();
    if (group >= 0 && !m_shown[static_cast<size_t>(group)])
        return false;
    if (m_textUtf8.isEmpty())
        return true;
    if (holds(m_board->cellUtf8(B::ColShopName, row), m_textUtf8) ||
        holds(m_board->cellUtf8(B::ColAddress, row), m_textUtf8))
        return true;
    if (m_textDigits.isEmpty())
        return false;
    char digits[64];
    const qsizetype n = digitsOf(m_board->cellUtf8(B::ColCustomerTel, row), digits, sizeof digits);
    return holds(QByteArrayView(digits, n), m_textDigits);
}

bool BoardFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const int col = left.column();
    const QByteArrayView a = m_board->cellUtf8(col, left.row() + 1);
    const QByteArrayView b = m_board->cellUtf8(col, right.row() + 1);
    if (sortsAsNumber(col)) {
        const std::optional<qint64> x = numberOf(a);
        const std::optional<qint64> y = numberOf(b);
        if (x.has_value() != y.has_value())
            return !x.has_value();
        if (x && *x != *y)
            return *x < *y;
        return false;
    }
    // UTF-8 bytes compare in the order of the characters they encode.
    return a.compare(b) < 0;
}
