/*
 * Keeps a short list of calls, moved on by bridge lines through apply() and by the clock through
 * tick(), and serves it as a table model. applyOne() finds a line's row by its digits and changes
 * its state; expire() then ends stale ringing and cuts old rows. m_fullBridge chooses between two
 * sets of rules in both: a ring-only bridge lets calls end by inference, a fuller one waits for
 * END. Order counts are held apart from the calls and joined to them by number in data().
 */
#include "CallBook.h"

#include "common/Telephone.h"
#include "platform/AppClock.h"

#include <QColor>

#include <algorithm>

CallBook::CallBook(QObject *parent) : QAbstractTableModel(parent) {}

QString CallBook::stateText(State state)
{
    switch (state) {
    case State::Ringing:
        return QStringLiteral("울림");
    case State::Here:
        return QStringLiteral("통화 중");
    case State::Elsewhere:
        return QStringLiteral("다른 상담원");
    case State::Ended:
        return QStringLiteral("끊김");
    }
    return {};
}

QString CallBook::ageText(qint64 seconds)
{
    // A clock set back would give a negative age, which is shown as 0. Minutes are cut, not
    // rounded: 59 gives 59초 and 119 gives 1분.
    seconds = std::max<qint64>(0, seconds);
    if (seconds < 60)
        return QStringLiteral("%1초").arg(seconds);
    return QStringLiteral("%1분").arg(seconds / 60);
}

QStringList CallBook::numbers() const
{
    QStringList digits;
    for (const Call &call : m_calls)
        digits.append(call.digits);
    return digits;
}

// The pointer leads into m_calls and holds only until a row is inserted or erased.
CallBook::Call *CallBook::find(const QString &digits)
{
    const auto it = std::find_if(m_calls.begin(), m_calls.end(),
                                 [&digits](const Call &call) { return call.digits == digits; });
    return it == m_calls.end() ? nullptr : &*it;
}

void CallBook::apply(const QList<RingLine::Ring> &lines)
{
    if (lines.isEmpty())
        return;
    // One time serves the whole batch, so its calls share the same ring time and are expired
    // against it.
    const QDateTime now = AppClock::now();
    beginResetModel();
    for (const RingLine::Ring &line : lines)
        applyOne(line, now);
    expire(now);
    endResetModel();
}

void CallBook::applyOne(const RingLine::Ring &line, const QDateTime &now)
{
    using RingLine::Kind;
    // Nothing sets this back: the first ANSWER or END, even for a number with no row, ends the
    // ring-only rules for the life of the book.
    if (line.kind != Kind::Ring)
        m_fullBridge = true;
    Call *call = find(line.digits);
    switch (line.kind) {
    case Kind::Ring: {
        if (!m_fullBridge) {
            // A bridge of rings alone says a call is over only by ringing the next one.
            for (Call &other : m_calls) {
                // The state is set directly and not through end(), so no `missed` is emitted: a
                // ring-only bridge cannot tell whether the call was answered.
                if (other.state == State::Ringing && other.digits != line.digits)
                    other.state = State::Ended;
            }
        }
        // The row keeps its first ring time, so repeated rings do not restart its age. A ring for
        // a call already answered is passed over too.
        if (call && call->state != State::Ended)
            return; // the same call, said again
        // An ended row makes way for a fresh one on top, which keeps one row per number and starts
        // with `ordered` false. The erase leaves `call` dangling, so it is not used after this.
        if (call)
            m_calls.erase(m_calls.begin() + (call - m_calls.data()));
        m_calls.insert(m_calls.begin(), Call{line.digits, State::Ringing, now, false, false});
        return;
    }
    case Kind::Answer: {
        // An answer whose ring was not seen still gets a row, dated from now. The insert may move
        // the vector's storage, so `call` is taken again from the front.
        if (!call) {
            m_calls.insert(m_calls.begin(), Call{line.digits, State::Ringing, now, false, false});
            call = &m_calls.front();
        }
        const bool here = !m_extension.isEmpty() && line.extension == m_extension;
        call->state = here ? State::Here : State::Elsewhere;
        call->answeredHere = here;
        return;
    }
    case Kind::End:
        if (call)
            end(*call);
        return;
    }
}

void CallBook::end(Call &call)
{
    // The old state decides and must be read before it is overwritten. A second END finds Ended
    // and emits nothing, and a call answered elsewhere is not this desk's to call back.
    const State was = call.state;
    call.state = State::Ended;
    if (was == State::Ringing || (was == State::Here && !call.ordered))
        emit missed(call.digits, call.rang);
}

void CallBook::expire(const QDateTime &now)
{
    for (Call &call : m_calls) {
        // Only a bridge of rings alone leaves a call ringing with no end in sight.
        if (!m_fullBridge && call.state == State::Ringing &&
            call.rang.secsTo(now) >= qint64(kRingOnlyLimit.count()))
            call.state = State::Ended;
    }
    const qint64 keptFor = std::chrono::seconds(kKeptFor).count();
    // Age counts from the ring, whatever the state. The newest call is at the front, so the cut to
    // kMaxRows below takes the oldest.
    std::erase_if(m_calls, [&](const Call &call) { return call.rang.secsTo(now) >= keptFor; });
    if (int(m_calls.size()) > kMaxRows)
        m_calls.resize(size_t(kMaxRows));
}

void CallBook::tick()
{
    if (m_calls.empty())
        return;
    const QDateTime now = AppClock::now();
    const qint64 keptFor = std::chrono::seconds(kKeptFor).count();
    const bool rowsGo = std::any_of(m_calls.begin(), m_calls.end(),
                                    [&](const Call &call) { return call.rang.secsTo(now) >= keptFor; });
    // A reset only when rows go, so the agent's place in the panel stays while the ages count.
    if (rowsGo) {
        beginResetModel();
        expire(now);
        endResetModel();
        return;
    }
    // No row can go here: none is old enough at this same `now`, and apply() has already cut the
    // list to kMaxRows. Only states change, so dataChanged is enough.
    expire(now);
    emit dataChanged(index(0, ColState), index(rowCount() - 1, ColAge));
}

void CallBook::orderRegistered(const QString &telephone)
{
    // Brought to the digits form the rows are matched by. The flag counts only if set before the
    // call ends, since end() reads it just once.
    const QString digits = telephoneDigits(telephone);
    if (Call *call = find(digits))
        call->ordered = true;
}

void CallBook::setInProgress(const QHash<QString, int> &counts)
{
    if (counts == m_inProgress)
        return;
    m_inProgress = counts;
    if (!m_calls.empty())
        emit dataChanged(index(0, ColOrders), index(rowCount() - 1, ColOrders));
}

int CallBook::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_calls.size());
}

int CallBook::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CallBook::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Call &call = m_calls[size_t(index.row())];
    const qint64 age = call.rang.secsTo(AppClock::now());
    if (role == DigitsRole)
        return call.digits;
    if (role == Qt::BackgroundRole) {
        // The limit itself is not yet long: at 20 whole seconds the row is plain, at 21 it is
        // coloured, and it turns plain again once the call leaves Ringing.
        if (call.state == State::Ringing && age > qint64(kLongRing.count()))
            return QColor(0xff, 0xd0, 0x80);
        return {};
    }
    if (role == Qt::TextAlignmentRole && index.column() == ColAge)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (index.column()) {
    case ColNumber:
        return telephoneText(call.digits);
    case ColState:
        return stateText(call.state);
    case ColAge:
        return ageText(age);
    case ColOrders: {
        // A number missing from the counts reads as 0 and leaves the cell empty.
        const int orders = m_inProgress.value(call.digits);
        return orders > 0 ? QStringLiteral("진행 %1건").arg(orders) : QString();
    }
    default:
        return {};
    }
}

QVariant CallBook::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColNumber:
        return QStringLiteral("전화번호");
    case ColState:
        return QStringLiteral("상태");
    case ColAge:
        return QStringLiteral("경과");
    case ColOrders:
        return QStringLiteral("주문");
    default:
        return {};
    }
}
