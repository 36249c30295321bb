/*
 * Searches finished orders and lists them in a grid. A click checks the input and hands search()
 * to the shared PostQueue as a job; that job posts the request, has the reply parsed on a worker
 * thread and then fills the grid. m_searching and the disabled button cover the time from queuing
 * until the job has ended, whether it succeeded or threw. The request setup and the row reading
 * stand apart from the class, so another list can use them with its own row maker. The object and
 * its controls may vanish during a co_await, so they are checked again after it.
 */
#include "CompletedSearch.h"

#include "board/CellTexts.h"
#include "board/GridRead.h"
#include "common/Async.h"
#include "common/DeskError.h"
#include "common/SupportLog.h"
#include "common/func.h"
#include "platform/AppClock.h"
#include "service/OrderMembers.h"
#include "service/OrderParams.h"
#include "service/OrderReply.h"
#include "service/OrderService.h"
#include "service/WebPost.h"
#include "widgets/uifunc.h"

#include <QCoro/QCoroFuture>

#include <array>
#include <exception>
#include <vector>

namespace {

// Entries stand in the order of CompletedSearch::Column, since cells are filled and looked up by
// those numbers. A column moved here must move in the enum and in readCompleted too. The shop code
// has width 0 but still takes its cell.
constexpr std::array<GridColumn, CompletedSearch::ColumnCount> kColumns{{
    {u"번호", 50},
    {u"매장명", 200},
    {u"지점코드", 0},
    {u"매장전화", 120},
    {u"주문금액", 80},
    {u"고객주소", 360},
    {u"고객전화", 120},
    {u"주문시간", 130},
    {u"완료시간", 130},
    {u"구분", 80},
}};

using enum OrderMember;
using CompletedList::Members;

// These texts are compared as well as shown: the row colour is chosen by matching the kind cell
// against the delivered text, so both sides must use the same constant.
const QString kDelivered = QStringLiteral("배달완료");
const QString kCancelled = QStringLiteral("배달취소");

// The search's reply read into grid lines, on a worker thread.
GridRead readCompleted(const QByteArray &bytes, bool *refused = nullptr)
{
    // Kept outside the row maker so one buffer serves all rows. It is captured by reference, so
    // the row maker must not be used after this function returns.
    QByteArray address;
    return CompletedList::read(
        bytes,
        [&address](GridRow &line, int index, const QByteArrayView *m, bool) {
            using S = CompletedSearch;
            // A size estimate for the line: the sum over all members, though not all become cells,
            // plus 32 bytes. The row number and the kind text (four syllables, 12 bytes in UTF-8)
            // are not in that sum.
            qsizetype bytes = 32;
            for (int i = 0; i < Members::size; ++i)
                bytes += m[i].size();
            line.reserve(S::ColumnCount, bytes);
            // Cells are added in column order.
            const auto put = [&line](int col, QByteArrayView utf8) {
                Q_ASSERT(line.cellCount() == col);
                line.append(utf8);
            };
            put(S::ColNumber, QByteArray::number(index + 1));
            put(S::ColShopName, m[Members::at(CompanyName)]);
            put(S::ColShopCode, m[Members::at(CompanyCode)]);
            put(S::ColShopTel, m[Members::at(StartTel)]);
            put(S::ColAmount, m[Members::at(Amount)]);
            put(S::ColAddress, addressUtf8(m[Members::at(EndAddr1)], m[Members::at(EndAddr2)],
                                           m[Members::at(EndAddr3)], address));
            put(S::ColCustomerTel, m[Members::at(EndTel)]);
            put(S::ColRegdate, m[Members::at(Regdate)]);
            put(S::ColCompleteTime, m[Members::at(CompleteTime)]);
            put(S::ColKind, CompletedList::kindUtf8(m[Members::at(State2)]));
        },
        refused);
}

} // namespace

// Prepares the client without sending; callers await Execute() afterwards, within a PostQueue job,
// because the client is the queue's own.
void CompletedList::setUpRequest(TWebPost &post, const QString &firstDay, const QString &lastDay,
                                 const QString &word)
{
    OrderService::setUpCommand(post, QStringLiteral("completelist"),
                               OrderParams::completedListParams(firstDay, lastDay, word), 10000);
}

bool CompletedList::isDelivered(QByteArrayView state2)
{
    // An exact byte comparison: "01", "1 " or an empty value is not delivered, and kindUtf8 then
    // shows it as cancelled.
    return state2 == "1";
}

QByteArrayView CompletedList::kindUtf8(QByteArrayView state2)
{
    // Static because the function returns a view: it must point at bytes that outlive the call.
    // Their initialisation is thread-safe, which matters as rows are made on worker threads.
    static const QByteArray delivered = kDelivered.toUtf8();
    static const QByteArray cancelled = kCancelled.toUtf8();
    return isDelivered(state2) ? delivered : cancelled;
}

GridRead CompletedList::read(const QByteArray &bytes, const MakeGridRow &make, bool *refused)
{
    // The flag is written only when the read neither succeeded nor failed with an error, so the
    // caller must set it to false beforehand.
    GridRead read = readGridRows(bytes, Members::names(), make);
    // A reply that holds no rows is either "nothing found" or a refusal; the agent is told which.
    if (refused && !read.succeeded && !read.error) {
        // Reading the reply's head may throw as well. The exception is stored in the result like a
        // row error, so nothing escapes on the worker thread.
        try {
            *refused = OrderReply::read(bytes).results() <= 0;
        } catch (...) {
            read.error = std::current_exception();
        }
    }
    return read;
}

CompletedSearch::CompletedSearch(const Controls &controls, PostQueue *select, AlertWindow *alert,
                                 QObject *parent)
    : QObject(parent), m_c{controls.dtp_date1,   controls.dtp_date2,   controls.chk_date_all2,
                           controls.edt_search2, controls.btn_search2, controls.grid_master_complete},
      m_select(select), m_alert(alert)
{
    // All controls must be given here: they are used without a check, whereas later calls go
    // through the QPointers in m_c.
    StringGrid *grid = controls.grid_master_complete;
    setUpGridColumns(grid, kColumns);
    ClearGrid(grid);
    // The hook holds a bare pointer to this object, so the destructor has to take it off a grid
    // that lives longer.
    grid->gridModel()->setRowColorHook([this](int row) { return grid_master_completeGetCellColor(row); });
    m_c.chk_date_all2->setChecked(false);
    connect(m_c.btn_search2.data(), &QPushButton::clicked, this,
            [this] { Async::start(btn_search2Click(), Async::OnError::Swallow, "btn_search2Click"); });
    // Return goes through the button's click(), which does nothing while the button is disabled,
    // so it cannot start a search during another one either.
    connect(m_c.edt_search2.data(), &QLineEdit::returnPressed, m_c.btn_search2.data(), &QPushButton::click);
}

CompletedSearch::~CompletedSearch()
{
    if (m_c.grid_master_complete)
        m_c.grid_master_complete->gridModel()->setRowColorHook({});
}

void CompletedSearch::status(const QString &text)
{
    emit statusMessage(text);
}

void CompletedSearch::ResetSearchInput()
{
    if (!m_c.complete())
        return;
    try {
        const QDate today = AppClock::now().date();
        m_c.dtp_date1->setDate(today);
        m_c.dtp_date2->setDate(today);
        m_c.edt_search2->clear();
    } catch (...) {
        swallowError("ResetSearchInput");
    }
}

QColor CompletedSearch::grid_master_completeGetCellColor(int row) const
{
    const StringGrid *grid = m_c.grid_master_complete.data();
    // An invalid colour for row 0, so only rows from 1 on are coloured by their kind.
    if (!grid || row < 1)
        return {};
    static const QByteArray delivered = kDelivered.toUtf8();
    return grid->gridModel()->cellUtf8(ColKind, row) == delivered ? QColor(255, 255, 255)
                                                                  : QColor(192, 192, 192);
}

QCoro::Task<> CompletedSearch::btn_search2Click()
{
    // The search word, the days and the grid all belong to the one search under way.
    if (m_searching || !m_c.complete())
        co_return;
    // Cleared before the input is checked, so a whole-period search turned down for want of a word
    // also leaves the grid empty.
    ClearGrid(m_c.grid_master_complete);
    const QString word = m_c.edt_search2->text().trimmed();
    // Both stay empty for the whole period, which is how the request tells it from a day range.
    QString firstDay, lastDay;
    if (m_c.chk_date_all2->isChecked()) {
        if (word.isEmpty()) {
            ShowAlert(m_alert, QStringLiteral("배달조회"),
                      QStringLiteral("전체기간조회는 검색어를 입력하셔야 합니다."));
            co_return;
        }
    } else {
        firstDay = DateText(m_c.dtp_date1->dateTime(), QStringLiteral("-"));
        lastDay = DateText(m_c.dtp_date2->dateTime(), QStringLiteral("-"));
    }
    // Must come before m_searching is set; returning after that would leave the search locked.
    if (!m_select)
        co_return;
    const QPointer<CompletedSearch> self(this);
    m_searching = true;
    m_c.btn_search2->setEnabled(false);
    try {
        // The lambda only calls search(), which takes its strings by value, so the coroutine has
        // its own copies and does not depend on the lambda's captures.
        QCoro::Task<> run = m_select->run(PostQueue::Scope::Alone, {}, [this, firstDay, lastDay, word] {
            return search(firstDay, lastDay, word);
        });
        co_await std::move(run);
    } catch (...) {
        // Reached for a reply that could not be read too, since search() lets that exception
        // through. The message needs the object, the log entry does not.
        if (self)
            status(QStringLiteral("완료 주문 조회의 응답을 읽지 못해 목록이 비었거나 일부만 보입니다."));
        swallowError("btn_search2Click");
    }
    if (!self)
        co_return;
    // Placed after the try block so it runs on success and on failure; a flag left set would turn
    // away each later search.
    m_searching = false;
    if (m_c.btn_search2)
        m_c.btn_search2->setEnabled(true);
}

QCoro::Task<> CompletedSearch::search(QString firstDay, QString lastDay, QString word)
{
    const QPointer<CompletedSearch> self(this);
    TWebPost *post = m_select ? m_select->post() : nullptr;
    if (!post)
        co_return;
    CompletedList::setUpRequest(*post, firstDay, lastDay, word);
    QCoro::Task<bool> exchange = post->Execute();
    const bool posted = co_await std::move(exchange);
    if (!self)
        co_return;
    if (!posted) {
        status(QStringLiteral("완료 주문을 조회하지 못했습니다: %1")
                   .arg(post->lastErrorText().isEmpty() ? QStringLiteral("서버가 응답하지 않습니다")
                                                        : post->lastErrorText()));
        co_return;
    }
    // Shared between this coroutine and the worker, so the worker's pointer stays valid even if
    // the coroutine is gone before the reading ends. It is read only after the co_await.
    auto refused = std::make_shared<bool>(false);
    // The reply is captured by value, so the worker does not touch the post client.
    QFuture<std::shared_ptr<GridRead>> reading = readGridRowsElsewhere(
        [bytes = post->PostResult(), refused] { return readCompleted(bytes, refused.get()); });
    const std::shared_ptr<GridRead> read = co_await reading;
    if (!self || !m_c.grid_master_complete)
        co_return;
    // Counted before the rows are moved into the grid; afterwards *read can no longer be relied
    // on.
    const qsizetype found = read->succeeded ? qsizetype(read->rows.size()) : 0;
    showGridRead(m_c.grid_master_complete->gridModel(), std::move(*read));
    // A reply that could not be read to its end left through the throw above, with its own line.
    if (*refused)
        status(QStringLiteral("완료 주문을 조회하지 못했습니다: 서버가 조회를 거절했습니다."));
    else if (found == 0)
        status(QStringLiteral("찾은 주문이 없습니다."));
    else
        status(QStringLiteral("완료된 주문 %1건을 찾았습니다.").arg(found));
}

void CompletedSearch::writeReply(const QByteArray &bytes)
{
    // Reads on the calling thread and passes no flag, so a refusal is not looked for here.
    if (StringGrid *grid = m_c.grid_master_complete.data())
        showGridRead(grid->gridModel(), readCompleted(bytes));
}
