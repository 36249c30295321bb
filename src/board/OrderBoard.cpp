#include "OrderBoard.h"

#include "CellTexts.h"
#include "GridRead.h"
#include "OrderTime.h"
#include "PostQueue.h"
#include "common/Async.h"
#include "common/DeskError.h"
#include "common/SupportLog.h"
#include "platform/AppClock.h"
#include "service/OrderMembers.h"
#include "service/OrderReply.h"
#include "service/OrderService.h"
#include "service/WebPost.h"
#include "widgets/StringGrid.h"
#include "widgets/uifunc.h"

#include <QDate>
#include <QScopeGuard>
#include <QTime>
#include <QTimer>

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>

namespace {

constexpr std::array<GridColumn, OrderBoard::ColumnCount> kColumns{{
    {u"상태", 70, Qt::AlignLeft},        {u"매장명", 160, Qt::AlignLeft},
    {u"지점코드", 0, Qt::AlignLeft},     {u"매장전화", 120, Qt::AlignLeft},
    {u"주문시간", 80, Qt::AlignRight},   {u"배달시간", 80, Qt::AlignRight},
    {u"고객전화", 120, Qt::AlignLeft},   {u"고객안심번호", 120, Qt::AlignLeft},
    {u"배달주소", 210, Qt::AlignRight},  {u"매장분류", 0, Qt::AlignLeft},
    {u"지사아이디", 0, Qt::AlignLeft},   {u"업소아이디", 0, Qt::AlignLeft},
    {u"주문번호", 0, Qt::AlignLeft},     {u"픽업시간", 80, Qt::AlignLeft},
    {u"결제금액", 80, Qt::AlignRight},   {u"결제방법", 70, Qt::AlignLeft},
    {u"처리상태", 0, Qt::AlignLeft},     {u"C", 40, Qt::AlignRight},
    {u"배달시간전체", 0, Qt::AlignLeft},
}};

// The members of one order record the board reads, in this order.
using enum OrderMember;
using Members =
    OrderMembers::MemberList<OrderMembers::List, State2, CompanyName, CompanyCode, StartTel, Regdate,
                             ArriveTime, EndTel, EndAnsimTel, EndAddr1, EndAddr2, EndAddr3, CompanyPart,
                             CenterId, CompanyId, SomNo, PickupTime, Amount, PaymentType>;

constexpr qint64 kMsPerDay = 24 * 60 * 60 * 1000;
constexpr qint64 kMsPerMinute = 60 * 1000;

// Times are compared on the local wall clock, as the agent reads them: a requested time and the clock
// on the desk, with no time-zone arithmetic in between.
qint64 wallClockMs(const QDate &date, const QTime &time)
{
    return date.toJulianDay() * kMsPerDay + time.msecsSinceStartOfDay();
}

qint64 wallClockNow()
{
    const QDateTime now = AppClock::now();
    return wallClockMs(now.date(), now.time());
}

std::optional<qint64> parseDateTime(QByteArrayView utf8)
{
    const std::optional<OrderMoment> moment = readOrderMoment(utf8);
    if (!moment)
        return std::nullopt;
    return wallClockMs(moment->date, moment->time);
}

// Whole minutes between the two, fractions dropped.
qint64 minutesBetween(qint64 a, qint64 b)
{
    return std::llabs(a - b) / kMsPerMinute;
}

// The text of column 17, into `out`: minutes to the requested time, or past it.
void minutesText(qint64 requested, qint64 now, QByteArray &out)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, minutesBetween(requested, now));
    out.truncate(0);
    if (now < requested)
        out.append('-');
    out.append(digits, end - digits);
}

// The texts a board row is made of beyond the record's own, kept from row to row so that reading a whole
// board makes no allocation per cell.
struct RowScratch
{
    QByteArray regTime, arriveTime, pickupTime, address, minutes;
};

// One order record as a board row. An unreadable "arrive_time" throws once every other cell is in place:
// the row keeps its texts and its minutes cell stays as it was.
void makeBoardRow(GridRow &row, const QByteArrayView *m, qint64 now, RowScratch &scratch, bool utf8)
{
    using B = OrderBoard;
    // The cells are gathered first and the row written once, in a block of just their size: ten thousand
    // rows stay in memory, and a whole load writes every one of them.
    std::array<QByteArrayView, B::ColumnCount> cells;
    cells[B::ColState] = statusNameUtf8(m[Members::at(State2)]);
    cells[B::ColShopName] = m[Members::at(CompanyName)];
    cells[B::ColShopCode] = m[Members::at(CompanyCode)];
    cells[B::ColShopTel] = m[Members::at(StartTel)];
    cells[B::ColRegTime] = timePartUtf8(m[Members::at(Regdate)], scratch.regTime);
    cells[B::ColArriveTime] = timePartUtf8(m[Members::at(ArriveTime)], scratch.arriveTime);
    cells[B::ColCustomerTel] = m[Members::at(EndTel)];
    cells[B::ColSafeNumber] = m[Members::at(EndAnsimTel)];
    cells[B::ColAddress] = addressUtf8(m[Members::at(EndAddr1)], m[Members::at(EndAddr2)],
                                       m[Members::at(EndAddr3)], scratch.address);
    cells[B::ColShopPart] = m[Members::at(CompanyPart)];
    cells[B::ColCenterId] = m[Members::at(CenterId)];
    cells[B::ColCompanyId] = m[Members::at(CompanyId)];
    cells[B::ColOrderNo] = m[Members::at(SomNo)];
    cells[B::ColPickupTime] = timePartUtf8(m[Members::at(PickupTime)], scratch.pickupTime);
    cells[B::ColAmount] = m[Members::at(Amount)];
    cells[B::ColPayment] = paymentNameUtf8(m[Members::at(PaymentType)]);
    cells[B::ColStateCode] = m[Members::at(State2)];
    const std::optional<qint64> requested = parseDateTime(m[Members::at(ArriveTime)]);
    // Past the requested time the cell stays empty until the next minute event counts the overrun.
    scratch.minutes.truncate(0);
    if (requested && now < *requested)
        minutesText(*requested, now, scratch.minutes);
    cells[B::ColMinutes] = scratch.minutes;
    cells[B::ColArriveFull] = m[Members::at(ArriveTime)];
    // Texts made from UTF-8 members are UTF-8 of whole characters: times are cut at blanks, the
    // address at characters.
    row.assign(cells.data(), int(cells.size()), utf8);
    if (!requested) {
        throw DeskError(QStringLiteral("'%1' is not a valid date and time")
                            .arg(QString::fromUtf8(m[Members::at(ArriveTime)])));
    }
    row.setNumber(B::ColArriveFull, *requested);
}

// Cell writes that reach the view as one change of the block they cover instead of one notice per cell:
// a minute pass would otherwise send the view one for every row. Only cell
// texts may change inside; rows are inserted and removed outside it. Rows are grid rows (data from 1).
class QuietCellWrites
{
public:
    QuietCellWrites(StringGridModel *model, int firstRow, int lastRow, int firstCol, int lastCol)
        : m_model(model), m_firstRow(firstRow), m_lastRow(lastRow), m_firstCol(firstCol), m_lastCol(lastCol),
          m_wasBlocked(model->blockSignals(true))
    {}
    ~QuietCellWrites()
    {
        m_model->blockSignals(m_wasBlocked);
        if (m_wasBlocked || m_firstRow < 1 || m_lastRow < m_firstRow || m_lastRow >= m_model->gridRowCount())
            return;
        emit m_model->dataChanged(m_model->index(m_firstRow - 1, m_firstCol),
                                  m_model->index(m_lastRow - 1, m_lastCol),
                                  {Qt::DisplayRole, Qt::BackgroundRole});
    }
    QuietCellWrites(const QuietCellWrites &) = delete;
    QuietCellWrites &operator=(const QuietCellWrites &) = delete;

private:
    StringGridModel *m_model;
    int m_firstRow, m_lastRow, m_firstCol, m_lastCol;
    bool m_wasBlocked;
};

} // namespace

// A whole board's reply read into rows, and whether the service carried the command out.
struct OrderBoard::WholeRead
{
    GridRead rows;
    bool answered = false;
};

// On a worker thread. `everyOrder`: the ordinary load of every order, for which a reply without a record
// is the news that no order is in progress, a board of none.
OrderBoard::WholeRead OrderBoard::readWholeBoard(const QByteArray &bytes, qint64 now, bool everyOrder)
{
    RowScratch scratch;
    WholeRead read;
    read.rows = readGridRows(bytes, Members::names(),
                             [&scratch, now](GridRow &row, int, const QByteArrayView *m, bool utf8) {
                                 makeBoardRow(row, m, now, scratch, utf8);
                             });
    read.answered = read.rows.succeeded;
    if (!read.rows.succeeded && !read.rows.error) {
        // A reply without rows is small: its envelope is read again to tell "none" from a refusal.
        try {
            const OrderReply reply = OrderReply::read(bytes);
            read.answered = reply.results() > 0 && reply.records() == 0;
        } catch (...) {
            read.rows.error = std::current_exception();
        }
        read.rows.succeeded = read.answered && everyOrder;
    }
    return read;
}

OrderBoard::OrderBoard(StringGrid *grid, PostQueue *select, QObject *parent)
    : QObject(parent), m_grid(grid), m_select(select)
{
    StringGridModel *model = grid->gridModel();
    setUpGridColumns(grid, kColumns);
    grid->setDefaultRowHeight(22);
    model->setHeaderAlignment(ColMinutes, Qt::AlignHCenter);
    ClearGrid(grid);
    model->setRowColorHook([this](int row) { return grid_master_nowGetCellColor(row); });
    connect(grid, &StringGrid::cellDoubleClicked, this, &OrderBoard::grid_master_nowDblClickCell);
    // Model rows are grid rows less one.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        shiftMinutePass(first + 1, last - first + 1);
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        shiftMinutePass(first + 1, first - last - 1);
    });
    // Rows swapped in all at once were counted as they were read: nothing of the pass is left.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { m_minuteLast = -1; });
    m_wholeRetry.setSingleShot(true);
    connect(&m_wholeRetry, &QTimer::timeout, this, &OrderBoard::retryWholeLoad);
    // A flood of notices folds into one reload of the whole board, which re-reads every order anyway.
    if (select) {
        select->setFoldJob(OrderKey{}, [self = QPointer<OrderBoard>(this)]() -> QCoro::Task<> {
            if (self) {
                QCoro::Task<> load = self->loadWhole(OrderKey{});
                co_await std::move(load);
            }
        });
    }
}

OrderBoard::~OrderBoard()
{
    if (m_grid)
        m_grid->gridModel()->setRowColorHook({});
}

QCoro::Task<> OrderBoard::RefreshOrderBoard(OrderKey key)
{
    if (!m_select)
        co_return;
    if (key.namesOneOrder()) {
        QCoro::Task<> refresh =
            m_select->run(PostQueue::Scope::OneOrder, key, [this, key] { return refreshOne(key); });
        co_await std::move(refresh);
    } else {
        // C plays no part in a whole load: the line merges loads by the company and order they name.
        const OrderKey limit{QString(), key.K, key.N};
        QCoro::Task<> load =
            m_select->run(PostQueue::Scope::WholeBoard, limit, [this, limit] { return loadWhole(limit); });
        co_await std::move(load);
    }
}

QCoro::Task<> OrderBoard::RefreshOrderBoard(QString C, QString K, QString N)
{
    return RefreshOrderBoard(OrderKey{std::move(C), std::move(K), std::move(N)});
}

void OrderBoard::refreshQuietly(const OrderKey &key)
{
    Async::start(RefreshOrderBoard(key), Async::OnError::Swallow, "manager notice refresh");
}

QCoro::Task<std::optional<QByteArray>> OrderBoard::askOrderList(OrderService::Params params, int timeOutMs)
{
    const QPointer<OrderBoard> self(this);
    TWebPost *post = m_select ? m_select->post() : nullptr;
    if (!post)
        co_return std::nullopt;
    OrderService::setUpCommand(*post, QStringLiteral("ordermasterlist"), params, timeOutMs);
    QCoro::Task<bool> exchange = post->Execute();
    const bool posted = co_await exchange;
    if (!self || !m_grid)
        co_return std::nullopt;
    m_lastExchangeAnswered = posted;
    if (!posted) {
        emit exchangeFailed(post->lastErrorText());
        co_return std::nullopt;
    }
    co_return post->PostResult();
}

QCoro::Task<> OrderBoard::refreshOne(OrderKey key)
{
    const QPointer<OrderBoard> self(this);
    if (!m_grid)
        co_return;
    const QDateTime now = AppClock::now();
    QCoro::Task<std::optional<QByteArray>> asking = askOrderList(OrderService::keyParams(key), 5000);
    const std::optional<QByteArray> reply = co_await std::move(asking);
    if (!reply || !self || !m_grid)
        co_return;
    writeOneOrderReply(*reply, key, now);
}

QCoro::Task<> OrderBoard::loadWhole(OrderKey limit)
{
    const QPointer<OrderBoard> self(this);
    if (!m_grid || !m_select || !m_select->post())
        co_return;
    emit wholeLoadStarted();
    // However the load ends (no reply, a reply that cannot be read), it is told.
    bool filled = false;
    const auto ended = qScopeGuard([self, &filled] {
        if (!self)
            return;
        emit self->wholeLoadEnded(filled);
        if (self)
            self->followWholeLoad(filled);
    });
    // The board keeps its rows until the new ones are read: a board cleared first stays empty when the
    // reply never comes, and the duplicate question, the caller card and the shops' loads would read the
    // empty board meanwhile.
    const bool everyOrder = limit.K.isEmpty() && limit.N.isEmpty();
    const QDateTime now = AppClock::now();
    QCoro::Task<std::optional<QByteArray>> asking =
        askOrderList(OrderService::wholeBoardParams(limit), 10000);
    const std::optional<QByteArray> reply = co_await std::move(asking);
    if (!reply || !self || !m_grid)
        co_return;
    // The request line stays taken until the rows are shown, so a refresh asked meanwhile lands on them.
    QFuture<std::shared_ptr<WholeRead>> reading =
        QtConcurrent::run([bytes = *reply, at = wallClockMs(now.date(), now.time()), everyOrder] {
            return std::make_shared<WholeRead>(readWholeBoard(bytes, at, everyOrder));
        });
    const std::shared_ptr<WholeRead> read = co_await reading;
    if (!self || !m_grid)
        co_return;
    filled = showWholeRead(std::move(*read));
}

bool OrderBoard::showWholeRead(WholeRead read)
{
    // A reply of no rows for one company (a notice that lacked a field) leaves the board as it stands.
    const bool filled = read.answered && !read.rows.error;
    showGridRead(m_grid->gridModel(), std::move(read.rows));
    return filled;
}

void OrderBoard::followWholeLoad(bool filled)
{
    if (filled) {
        const bool retried = m_wholeRetry.isActive() || m_retryPause != m_retryFirst;
        m_wholeRetry.stop();
        m_retryWaiting = std::chrono::milliseconds::zero();
        m_retryPause = m_retryFirst;
        if (retried)
            emit wholeLoadRecovered();
        return;
    }
    // A try that waits already stays as it is: the loads that fail meanwhile do not put it off.
    if (m_retryStopped || !m_select || m_wholeRetry.isActive())
        return;
    m_retryWaiting = m_retryPause;
    m_wholeRetry.start(m_retryPause);
    m_retryPause = std::min(m_retryPause * 2, m_retryMax);
    emit wholeLoadRetryScheduled(m_retryWaiting);
}

void OrderBoard::setWholeLoadRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds max)
{
    m_retryFirst = first;
    m_retryMax = std::max(first, max);
    if (!m_wholeRetry.isActive())
        m_retryPause = first;
}

std::chrono::milliseconds OrderBoard::wholeLoadRetry() const
{
    return m_wholeRetry.isActive() ? m_retryWaiting : std::chrono::milliseconds::zero();
}

std::chrono::milliseconds OrderBoard::wholeLoadRetryRemaining() const
{
    return m_wholeRetry.isActive() ? m_wholeRetry.remainingTimeAsDuration() : std::chrono::milliseconds(-1);
}

void OrderBoard::elapseWholeLoadRetry()
{
    if (!m_wholeRetry.isActive())
        return;
    m_wholeRetry.stop();
    retryWholeLoad();
}

void OrderBoard::retryWholeLoad()
{
    m_retryWaiting = std::chrono::milliseconds::zero();
    if (!m_retryStopped)
        refreshQuietly(OrderKey{});
}

void OrderBoard::stopWholeLoadRetry()
{
    m_retryStopped = true;
    m_wholeRetry.stop();
    m_retryWaiting = std::chrono::milliseconds::zero();
}

void OrderBoard::writeOneOrderReply(const QByteArray &bytes, const OrderKey &key, const QDateTime &at)
{
    if (!m_grid)
        return;
    const qint64 now = wallClockMs(at.date(), at.time());
    const OrderReply reply = OrderReply::read(bytes);
    if (reply.results() > 0 && reply.records() > 0) {
        bool found = false;
        bool any = false;
        GridRow latest;
        std::exception_ptr unwritable;
        RowScratch scratch;
        reply.forEachRow(Members::names(), [&](int, const QByteArrayView *members) {
            any = true;
            unwritable = nullptr;
            try {
                makeBoardRow(latest, members, now, scratch, false);
            } catch (const DeskError &) {
                unwritable = std::current_exception();
            }
            if (const int row = findOrderRow(key)) {
                putRow(row, latest, !unwritable);
                found = true;
                if (unwritable)
                    std::rethrow_exception(unwritable);
            }
        });
        if (!found && any) {
            // A new order heads the board. Whatever goes wrong while it is added stays here: the caller
            // (often the order entry) has done its part once the order service took the order.
            try {
                if (!m_grid->gridModel()->cellUtf8(ColCompanyId, 1).isEmpty())
                    m_grid->insertRows(1, 1);
                putRow(1, latest, !unwritable);
                if (unwritable)
                    std::rethrow_exception(unwritable);
            } catch (...) {
                swallowError("RefreshOrderBoard new top row");
            }
        }
    } else if (reply.results() > 0 && reply.records() == 0) {
        // No longer in progress: the order leaves the board.
        if (const int row = findOrderRow(key))
            DeleteGridRow(m_grid, row);
    }
}

void OrderBoard::writeWholeBoardReply(const QByteArray &bytes, const QDateTime &at)
{
    if (m_grid)
        showWholeRead(readWholeBoard(bytes, wallClockMs(at.date(), at.time()), true));
}

void OrderBoard::putRow(int row, GridRow cells, bool withMinutes)
{
    StringGridModel *model = m_grid->gridModel();
    if (!withMinutes)
        cells.set(ColMinutes, model->cellUtf8(ColMinutes, row));
    model->setRow(row, std::move(cells));
}

void OrderBoard::VrClock1MinutesChanged()
{
    StringGrid *grid = m_grid.data();
    if (!grid || grid->cell(ColCompanyId, 1).trimmed().isEmpty())
        return;
    m_minuteNext = 1;
    m_minuteLast = grid->rowCount() - 1;
    countMinutes(wallClockNow(), ++m_minutePass);
}

void OrderBoard::shiftMinutePass(int firstRow, int count)
{
    if (m_minuteNext > m_minuteLast)
        return;
    // Rows that arrive above the pass's place were written with their own count and are left to it; rows
    // that go above it move it up, so that the row after them is not passed over.
    const auto shifted = [firstRow, count](int row, bool removedTo) {
        if (count >= 0)
            return firstRow <= row ? row + count : row;
        const int lastRemoved = firstRow - count - 1;
        if (row < firstRow)
            return row;
        if (row > lastRemoved)
            return row + count;
        return removedTo ? firstRow - 1 : firstRow;
    };
    m_minuteNext = shifted(m_minuteNext, false);
    m_minuteLast = shifted(m_minuteLast, true);
}

void OrderBoard::countMinutes(qint64 now, quint64 pass)
{
    StringGrid *grid = m_grid.data();
    // A newer pass, or a board that went, ends this one.
    if (!grid || pass != m_minutePass)
        return;
    StringGridModel *model = grid->gridModel();
    // A board of many thousand orders is counted a share per turn of the event loop, so that the window
    // keeps drawing; each row's count comes from its own time. Rows that come or go between the turns
    // move the pass's place with them (shiftMinutePass), so every row it began with is counted once.
    const int first = m_minuteNext;
    const int last = std::min({m_minuteLast, grid->rowCount() - 1, first + kMinuteRowsPerTurn - 1});
    if (last < first)
        return;
    const QuietCellWrites quiet(model, first, last, ColMinutes, ColMinutes);
    QByteArray minutes;
    for (int row = first; row <= last; ++row) {
        // The requested time is read from its text once and kept beside it.
        std::optional<qint64> requested = model->cellNumber(ColArriveFull, row);
        if (!requested) {
            requested = parseDateTime(model->cellUtf8(ColArriveFull, row));
            if (!requested) {
                m_minuteLast = -1; // the pass ends here; rows already counted keep their new value
                return;
            }
            model->setCellNumber(ColArriveFull, row, *requested);
        }
        minutesText(*requested, now, minutes);
        model->setCellUtf8(ColMinutes, row, minutes);
    }
    m_minuteNext = last + 1;
    if (m_minuteNext <= m_minuteLast)
        Async::nextTurn(this, [this, now, pass] { countMinutes(now, pass); });
}

std::optional<qint64> OrderBoard::requestedTime(const StringGridModel *model, int row)
{
    if (const std::optional<qint64> kept = model->cellNumber(ColArriveFull, row))
        return kept;
    return parseDateTime(model->cellUtf8(ColArriveFull, row));
}

QColor OrderBoard::grid_master_nowGetCellColor(int row) const
{
    const QByteArrayView code = m_grid ? m_grid->gridModel()->cellUtf8(ColStateCode, row) : QByteArrayView();
    if (code == "2")
        return QColor(185, 255, 185); // rider assigned
    if (code == "3")
        return QColor(231, 204, 122); // goods picked up
    if (code == "4")
        return QColor(255, 223, 249); // payment in progress
    return QColor(255, 255, 255);
}

void OrderBoard::btn_orderedit1Click()
{
    if (m_grid)
        openOrder(keyAt(m_grid->selectedRow()));
}

void OrderBoard::grid_master_nowDblClickCell(int, int row)
{
    openOrder(keyAt(row));
}

void OrderBoard::openOrder(const OrderKey &key)
{
    if (key.isComplete())
        emit orderOpened(key);
}

OrderKey OrderBoard::keyAt(int row) const
{
    return m_grid ? keyAt(m_grid->gridModel(), row) : OrderKey{};
}

OrderKey OrderBoard::keyAt(const StringGridModel *model, int row)
{
    if (row < 1 || row >= model->gridRowCount())
        return {};
    const auto text = [model, row](int col) {
        return model->cell(col, row).trimmed();
    };
    return {text(ColCenterId), text(ColCompanyId), text(ColOrderNo)};
}

int OrderBoard::findOrderRow(const OrderKey &key) const
{
    if (!m_grid)
        return 0;
    const StringGridModel *model = m_grid->gridModel();
    const QByteArray company = key.K.toUtf8();
    const QByteArray order = key.N.toUtf8();
    const int rows = m_grid->rowCount();
    for (int row = 1; row < rows; ++row) {
        if (model->cellUtf8(ColOrderNo, row) == order && model->cellUtf8(ColCompanyId, row) == company)
            return row;
    }
    return 0;
}
