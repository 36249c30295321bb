#include "AttentionList.h"

#include "OrderBoard.h"
#include "OrderTime.h"

#include <QColor>
#include <QSet>

#include <algorithm>
#include <optional>

namespace {

constexpr qint64 kMsPerDay = 24 * 60 * 60 * 1000;

// The board's requested time (wall-clock milliseconds by Julian day) as a date-time of the desk's clock.
QDateTime fromWallClockMs(qint64 ms)
{
    return QDateTime(QDate::fromJulianDay(ms / kMsPerDay),
                     QTime::fromMSecsSinceStartOfDay(int(ms % kMsPerDay)));
}

// The board shows only the time of the registration: it is the last such moment at or before now.
std::optional<QDateTime> registeredAt(const QString &time, const QDateTime &now)
{
    QTime t = QTime::fromString(time.trimmed(), QStringLiteral("H:mm:ss"));
    if (!t.isValid())
        t = QTime::fromString(time.trimmed(), QStringLiteral("H:mm"));
    if (!t.isValid())
        return std::nullopt;
    QDateTime at(now.date(), t);
    if (at > now)
        at = at.addDays(-1);
    return at;
}

} // namespace

AttentionList::AttentionList(StringGridModel *board, QObject *parent)
    : QAbstractTableModel(parent), m_board(board)
{}

QString AttentionList::reasonText(Reason reason)
{
    switch (reason) {
    case Reason::Late:
        return QStringLiteral("지연");
    case Reason::Changed:
        return QStringLiteral("다른 곳에서 변경");
    case Reason::NoRider:
        return QStringLiteral("기사 미배정");
    }
    return {};
}

void AttentionList::registeredHere(const OrderKey &key, const QDateTime &now)
{
    m_registered.insert(keyOf(key.K, key.N), now.date());
}

void AttentionList::noticed(const QString &code, const OrderKey &key, const QDateTime &now)
{
    if (code != u"MR0002" && code != u"MR0003")
        return;
    const QString k = keyOf(key.K, key.N);
    if (m_registered.value(k) != now.date())
        return;
    m_changed.insert(k, Change{now, code == u"MR0003"});
    review(now);
}

void AttentionList::forgetOtherDays(const QDateTime &now)
{
    // The desk's own orders of a working day; what was noticed and acknowledged goes with the day's end.
    for (auto it = m_registered.begin(); it != m_registered.end();) {
        if (it.value() != now.date()) {
            m_changed.remove(it.key());
            it = m_registered.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_acknowledged.begin(); it != m_acknowledged.end();) {
        auto &causes = it.value();
        causes.erase(std::remove_if(causes.begin(), causes.end(),
                                    [&now](const Cause &c) { return c.since.daysTo(now) > 1; }),
                     causes.end());
        it = causes.empty() ? m_acknowledged.erase(it) : std::next(it);
    }
}

std::vector<AttentionList::Cause> AttentionList::causesOf(int row, const QString &k,
                                                          const QDateTime &now) const
{
    using B = OrderBoard;
    const StringGridModel *board = m_board;
    std::vector<Cause> causes;
    if (const std::optional<qint64> requested = B::requestedTime(board, row)) {
        const QDateTime due = fromWallClockMs(*requested);
        if (now >= due)
            causes.push_back({Reason::Late, due});
    }
    if (const auto it = m_changed.constFind(k); it != m_changed.cend())
        causes.push_back({Reason::Changed, it->at});
    if (board->cellUtf8(B::ColStateCode, row) == "1") {
        if (const std::optional<QDateTime> at = registeredAt(board->cell(B::ColRegTime, row), now)) {
            const QDateTime waited = at->addSecs(std::chrono::seconds(m_riderWait).count());
            if (now >= waited)
                causes.push_back({Reason::NoRider, waited});
        }
    }
    return causes;
}

void AttentionList::review(const QDateTime &now)
{
    forgetOtherDays(now);
    using B = OrderBoard;
    std::vector<Item> items;
    if (m_board) {
        const StringGridModel *board = m_board;
        for (int row = 1; row < board->gridRowCount(); ++row) {
            const QString companyId = board->cell(B::ColCompanyId, row);
            const QString orderNo = board->cell(B::ColOrderNo, row);
            if (companyId.isEmpty() || orderNo.isEmpty())
                continue;
            const QString k = keyOf(companyId, orderNo);
            const std::vector<Cause> causes = causesOf(row, k, now);
            const auto seen = m_acknowledged.constFind(k);
            const auto open = std::find_if(causes.begin(), causes.end(), [&](const Cause &c) {
                return seen == m_acknowledged.cend() ||
                       std::find(seen->begin(), seen->end(), c) == seen->end();
            });
            if (open == causes.end())
                continue;
            items.push_back({OrderKey{board->cell(B::ColCenterId, row), companyId, orderNo}, open->reason,
                             open->since, board->cell(B::ColShopName, row),
                             board->cell(B::ColCustomerTel, row), board->cell(B::ColArriveTime, row)});
        }
    }
    // The oldest first: the order that has waited longest for someone.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item &a, const Item &b) { return a.since < b.since; });

    const auto id = [](const Item &item) -> QString {
        return keyOf(item.key.K, item.key.N) + u'#' + QString::number(int(item.reason));
    };
    QSet<QString> before;
    for (const Item &item : m_items)
        before.insert(id(item));
    const bool fresh =
        std::any_of(items.begin(), items.end(), [&](const Item &item) { return !before.contains(id(item)); });
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
    if (fresh && m_chime)
        m_chime();
}

void AttentionList::acknowledge(int row, const QDateTime &now)
{
    if (row < 0 || row >= int(m_items.size()) || !m_board)
        return;
    const OrderKey key = m_items[std::size_t(row)].key;
    const QString k = keyOf(key.K, key.N);
    // Every reason the order has at this moment is seen with it: the agent has looked at the order.
    std::vector<Cause> &seen = m_acknowledged[k];
    seen.push_back({m_items[std::size_t(row)].reason, m_items[std::size_t(row)].since});
    const StringGridModel *board = m_board;
    for (int r = 1; r < board->gridRowCount(); ++r) {
        if (board->cell(OrderBoard::ColCompanyId, r) == key.K &&
            board->cell(OrderBoard::ColOrderNo, r) == key.N) {
            for (const Cause &cause : causesOf(r, k, now))
                seen.push_back(cause);
            break;
        }
    }
    review(now);
}

int AttentionList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int AttentionList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AttentionList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Item &item = m_items[std::size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case ColReason:
            return reasonText(item.reason);
        case ColSince:
            return item.since.toString(QStringLiteral("HH:mm"));
        case ColShop:
            return item.shop;
        case ColTel:
            return item.tel;
        case ColArrive:
            return item.arrive;
        }
    }
    if (role == Qt::ForegroundRole && index.column() == ColReason && item.reason == Reason::Late)
        return QColor(0xb0, 0x00, 0x00);
    return {};
}

QVariant AttentionList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColReason:
        return QStringLiteral("사유");
    case ColSince:
        return QStringLiteral("부터");
    case ColShop:
        return QStringLiteral("매장명");
    case ColTel:
        return QStringLiteral("고객전화");
    case ColArrive:
        return QStringLiteral("배달시간");
    }
    return {};
}
