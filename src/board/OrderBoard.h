#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <vector>

// QPointer members need the whole types.
#include "PostQueue.h"
#include "service/OrderService.h"
#include "widgets/StringGrid.h"

// The board of orders in progress (grid_master_now): filled from the order service with
// "ordermasterlist", as a whole or one order at a time, coloured by delivery state, with a column that
// counts the minutes to or past the requested delivery time. The board reloads only through
// RefreshOrderBoard; it never reloads on a timer of its own.
class OrderBoard : public QObject
{
    Q_OBJECT
public:
    enum Column {
        ColState = 0,
        ColShopName = 1,
        ColShopCode = 2,
        ColShopTel = 3,
        ColRegTime = 4,
        ColArriveTime = 5,
        ColCustomerTel = 6,
        ColSafeNumber = 7,
        ColAddress = 8,
        ColShopPart = 9,
        ColCenterId = 10,
        ColCompanyId = 11,
        ColOrderNo = 12,
        ColPickupTime = 13,
        ColAmount = 14,
        ColPayment = 15,
        ColStateCode = 16,
        ColMinutes = 17,
        ColArriveFull = 18,
        ColumnCount = 19
    };

    // Sets up the grid's columns and colours. Requests go through `select`, the line of Select_WebPost1.
    OrderBoard(StringGrid *grid, PostQueue *select, QObject *parent = nullptr);
    ~OrderBoard() override;

    StringGrid *grid() const { return m_grid.data(); }
    PostQueue *requestQueue() const { return m_select.data(); }

    // With K and N both given, re-reads that one order (adds, updates or removes its row); otherwise
    // reloads the whole board. The board's rows stay, on screen and for every guard that reads them,
    // until the new rows are read, and then change at once; a load that brings no rows leaves them as
    // they were and is tried again (see kWholeLoadRetryFirst). A reply that cannot be read or an
    // unreadable "arrive_time" throws DeskError out of the task; a failed exchange ends it quietly.
    QCoro::Task<> RefreshOrderBoard(OrderKey key);
    // The same for the three texts the callers of the design hand over.
    QCoro::Task<> RefreshOrderBoard(QString C, QString K, QString N);
    // RefreshOrderBoard for the manager's notices, whose failures nobody sees.
    void refreshQuietly(const OrderKey &key);

    // The minute event: column 17 of every row, from column 18 and the clock. Boards of up to
    // kMinuteRowsPerTurn orders are counted at once; larger ones a share per turn of the event loop.
    void VrClock1MinutesChanged();
    // What the window can spare with the view's filter on, so that a share and the repaint it causes fit
    // in one frame.
    static constexpr int kMinuteRowsPerTurn = 5000;
    // The colour of every cell of a data row, from its state code (column 16).
    QColor grid_master_nowGetCellColor(int row) const;

    // The edit action for the selected row; nothing on a row without its whole key.
    void btn_orderedit1Click();
    // The edit action for the row double-clicked; the mouse reaches it through BoardView, which fixes
    // the order at the press.
    void grid_master_nowDblClickCell(int col, int row);
    // The edit action for one order: orderOpened, or nothing without its whole key.
    void openOrder(const OrderKey &key);
    // The order of a grid row (1..), each part trimmed; empty parts on the empty row.
    OrderKey keyAt(int row) const;
    static OrderKey keyAt(const StringGridModel *model, int row);

    // A whole load that did not fill the board is tried again after a pause: kWholeLoadRetryFirst,
    // doubling up to kWholeLoadRetryMax, until a whole load fills it. A board left as it stood after a
    // blip in the network would otherwise wait for the next reconnection of the manager link, however
    // soon the order service was back.
    static constexpr std::chrono::milliseconds kWholeLoadRetryFirst{2000};
    static constexpr std::chrono::milliseconds kWholeLoadRetryMax{60000};
    void setWholeLoadRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds max);
    // The pause of the try that waits now, or zero when none waits.
    std::chrono::milliseconds wholeLoadRetry() const;
    // The time left before it, or -1 ms when none waits.
    std::chrono::milliseconds wholeLoadRetryRemaining() const;
    // The waiting try starts now.
    void elapseWholeLoadRetry();
    // No try starts after this (the window is closing).
    void stopWholeLoadRetry();

signals:
    // The agent opened this order from the board; the main window's edit action takes it from here.
    void orderOpened(const OrderKey &key);
    // A board exchange got no reply (the post client's error text); nothing on the board changed.
    void exchangeFailed(const QString &why);
    // A load of the whole board starts, and how it ended: `filled` when its rows are on the board.
    void wholeLoadStarted();
    void wholeLoadEnded(bool filled);
    // A whole load that did not fill the board is tried again after `pause`; and the board was filled
    // after such tries.
    void wholeLoadRetryScheduled(std::chrono::milliseconds pause);
    void wholeLoadRecovered();

public:
    // Whether the last board exchange got its reply. The exchange itself stays silent; the main window
    // says in its status line what did not happen, and retries the first load after sign-in.
    bool lastExchangeAnswered() const { return m_lastExchangeAnswered; }

    // The requested time of a data row as the minute column counts it (milliseconds of the desk's wall
    // clock): kept beside its text once the minute pass read it, or read from the text.
    static std::optional<qint64> requestedTime(const StringGridModel *model, int row);

    // The grid row (1..) holding the order, or 0. Rows are matched on K and N, as the service names an
    // order within its centre.
    int findOrderRow(const OrderKey &key) const;

    // What a refresh does with the reply once the exchange is over; `now` is the moment taken before the
    // request. They throw as RefreshOrderBoard does.
    void writeOneOrderReply(const QByteArray &reply, const OrderKey &key, const QDateTime &now);
    void writeWholeBoardReply(const QByteArray &reply, const QDateTime &now);

private:
    struct WholeRead;
    static WholeRead readWholeBoard(const QByteArray &bytes, qint64 now, bool everyOrder);
    // One "ordermasterlist" exchange on the board's request line: its reply, or nothing when there is no
    // line, the board went meanwhile, or no reply came (exchangeFailed then says why).
    QCoro::Task<std::optional<QByteArray>> askOrderList(OrderService::Params params, int timeOutMs);
    QCoro::Task<> refreshOne(OrderKey key);
    QCoro::Task<> loadWhole(OrderKey limit);
    // Puts a whole load's rows in place of the board's; whether the board was filled. Throws what stopped
    // the reading, once the rows read before it are shown.
    bool showWholeRead(WholeRead read);
    // After a whole load: the next try when it did not fill the board, none once one did.
    void followWholeLoad(bool filled);
    void retryWholeLoad();
    // Keeps the minute pass under way on the rows it began with when rows come or go between its turns.
    void shiftMinutePass(int firstRow, int count);
    // Puts a row made from a record in place; without its minutes the row keeps the minutes it showed.
    void putRow(int row, GridRow cells, bool withMinutes);
    // One share of a minute pass, from the row it has come to.
    void countMinutes(qint64 now, quint64 pass);

    QPointer<StringGrid> m_grid;
    QPointer<PostQueue> m_select;
    bool m_lastExchangeAnswered = true;
    quint64 m_minutePass = 0;
    // The minute pass under way: the next row it counts and the last of the rows it began with (grid
    // rows); none when the next is past the last.
    int m_minuteNext = 0;
    int m_minuteLast = -1;
    QTimer m_wholeRetry;
    std::chrono::milliseconds m_retryFirst = kWholeLoadRetryFirst;
    std::chrono::milliseconds m_retryMax = kWholeLoadRetryMax;
    std::chrono::milliseconds m_retryPause = kWholeLoadRetryFirst;
    // The pause of the try that waits; zero when none waits.
    std::chrono::milliseconds m_retryWaiting{0};
    bool m_retryStopped = false;
};
