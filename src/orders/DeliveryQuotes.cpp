/*
 * Turns today's finished orders into a median delivery time for each shop and keeps the result for
 * a while. askIfStale() starts ask() only when no request is out and the kept quotes are too old;
 * ask() fetches the reply through the PostQueue, has readShopQuotes work on another thread, then
 * swaps the quotes in and emits quotesChanged. A shared alive flag, held by the coroutine too,
 * tells it after a wait whether the object still exists.
 */
#include "DeliveryQuotes.h"

#include "CompletedSearch.h"
#include "board/GridRead.h"
#include "board/OrderTime.h"
#include "common/Async.h"
#include "common/SupportLog.h"
#include "platform/AppClock.h"
#include "service/WebPost.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <vector>

namespace {

constexpr qint64 kSecondsPerDay = 24 * 60 * 60;

// The cells a record is made into for the quotes.
enum Cell { CShop, CState, CRegdate, CComplete, CellCount };

// Counting days as well as time lets an order run past midnight: 23:50 to 00:20 the next day gives
// 1800 seconds.
qint64 wallClockSeconds(const OrderMoment &moment)
{
    return moment.date.toJulianDay() * kSecondsPerDay + moment.time.msecsSinceStartOfDay() / 1000;
}

// Whole minutes, half a minute and more rounded up.
int medianMinutes(std::vector<qint64> &seconds)
{
    // Sorts the caller's vector in place. It must not be empty, since an even count reads the
    // element before the middle.
    std::sort(seconds.begin(), seconds.end());
    const std::size_t n = seconds.size();
    // Twice the median in seconds, so the half second of an even count is not lost. For 600 and
    // 690 this is 1290, and (1290 + 60) / 120 gives 11 minutes for 10.75.
    const qint64 twice = n % 2 ? 2 * seconds[n / 2] : seconds[n / 2 - 1] + seconds[n / 2];
    return int((twice + 60) / 120);
}

} // namespace

ShopQuotes readShopQuotes(const QByteArray &reply, const QDate &today)
{
    using enum OrderMember;
    using CompletedList::Members;
    const GridRead read = CompletedList::read(
        reply,
        [](GridRow &line, int, const QByteArrayView *m, bool) {
            line.reserve(CellCount, 64);
            line.append(m[Members::at(CompanyId)]);
            line.append(m[Members::at(State2)]);
            line.append(m[Members::at(Regdate)]);
            line.append(m[Members::at(CompleteTime)]);
        },
        nullptr);
    QHash<QString, std::vector<qint64>> times;
    for (const GridRow &row : read.rows) {
        if (row.cellCount() != CellCount || !CompletedList::isDelivered(row.utf8(CState)))
            continue;
        const std::optional<OrderMoment> begun = readOrderMoment(row.utf8(CRegdate));
        const std::optional<OrderMoment> ended = readOrderMoment(row.utf8(CComplete));
        // Only the registration has to fall on today; the completion may lie on the next day.
        if (!begun || !ended || begun->date != today || row.utf8(CShop).isEmpty())
            continue;
        const qint64 seconds = wallClockSeconds(*ended) - wallClockSeconds(*begun);
        if (seconds < 0)
            continue;
        times[QString::fromUtf8(row.utf8(CShop))].push_back(seconds);
    }
    ShopQuotes quotes;
    for (auto it = times.begin(); it != times.end(); ++it) {
        ShopQuote quote;
        quote.delivered = int(it->size());
        // With too few orders the shop still gets an entry with its count, but minutes keeps its
        // default.
        if (quote.delivered >= ShopQuote::kLeastOrders)
            quote.minutes = medianMinutes(*it);
        quotes.insert(it.key(), quote);
    }
    return quotes;
}

DeliveryQuotes::DeliveryQuotes(PostQueue *select, QObject *parent) : QObject(parent), m_select(select) {}

DeliveryQuotes::~DeliveryQuotes()
{
    *m_alive = false;
}

bool DeliveryQuotes::isFresh(const QDateTime &now) const
{
    // The day is compared apart from the age: quotes of 23:58 are stale at 00:01 though only three
    // minutes old. A kept moment later than now, as after the clock was set back, is stale too.
    return m_keptSince && m_keptSince->date() == now.date() && *m_keptSince <= now &&
           m_keptSince->msecsTo(now) < std::chrono::milliseconds(kKeepFor).count();
}

void DeliveryQuotes::askIfStale()
{
    const QDateTime now = AppClock::now();
    if (m_asking || !m_select || isFresh(now))
        return;
    Async::start(ask(now), Async::OnError::Swallow, "DeliveryQuotes::ask");
}

QCoro::Task<> DeliveryQuotes::ask(QDateTime now)
{
    // Local copies, because members may not be touched after a co_await until *alive has been
    // checked.
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<PostQueue> select = m_select;
    m_asking = true;
    ++m_requests;
    // Filled by the queued job. An unset optional means no answer came, which an empty reply could
    // not be told from otherwise.
    auto bytes = std::make_shared<std::optional<QByteArray>>();
    const QString today = now.date().toString(QStringLiteral("yyyy-MM-dd"));
    try {
        // The job captures no pointer to this object, so it can finish after the object is gone.
        QCoro::Task<> run =
            select->run(PostQueue::Scope::Alone, {}, [select, today, bytes]() -> QCoro::Task<> {
                QPointer<TWebPost> post = select ? select->post() : nullptr;
                if (!post)
                    co_return;
                CompletedList::setUpRequest(*post, today, today, QString());
                QCoro::Task<bool> sent = post->Execute();
                const bool ok = co_await std::move(sent);
                if (ok && post)
                    *bytes = post->PostResult();
            });
        co_await std::move(run);
    } catch (...) {
        swallowError("DeliveryQuotes::ask");
    }
    if (!*alive)
        co_return;
    if (!bytes->has_value()) {
        // No answer: the quotes kept stay, and the next open asks again.
        m_asking = false;
        co_return;
    }
    const QDate day = now.date();
    QFuture<ShopQuotes> reading =
        QtConcurrent::run([reply = std::move(**bytes), day] { return readShopQuotes(reply, day); });
    ShopQuotes quotes = co_await std::move(reading);
    if (!*alive)
        co_return;
    // Cleared only after the reading, so an open during the parsing does not send a second
    // request.
    m_asking = false;
    m_quotes = std::move(quotes);
    // The moment of asking, not of the answer, so time spent waiting counts towards the quotes'
    // age.
    m_keptSince = now;
    emit quotesChanged();
}
