/*
 * Builds the warnings around the order board once, in the constructor, and from then on works only
 * through signals and callbacks. Ended exchanges and link changes flow into the indicators, while
 * the order entry calls the two questions as coroutines that yield whether to send. The parts may
 * be absent: each missing one leaves out its wiring or gets a fallback parent. The callbacks hold
 * guarded pointers, because the objects they reach may be destroyed before the caller.
 */
#include "GuardRails.h"

#include "board/BoardGuards.h"
#include "board/OrderBoard.h"
#include "board/StaleBoardBand.h"
#include "common/ExchangeWatch.h"
#include "geo/ShopChoice.h"
#include "geo/shopu.h"
#include "link/ManagerLink.h"
#include "orders/DuplicateWarning.h"
#include "orders/OrderEntry.h"
#include "orders/PositionWarning.h"
#include "platform/AppClock.h"
#include "widgets/HealthIndicator.h"
#include "widgets/StringGrid.h"

#include <QBoxLayout>
#include <QPointer>
#include <QStatusBar>

namespace {

// Every exchange told to the watch moves the indicator.
void follow(ExchangeWatch &watch, HealthIndicator *indicator)
{
    // The indicator is the connection's context object, so the connection ends with it and the
    // captured pointer is not used after its deletion.
    QObject::connect(&watch, &ExchangeWatch::exchangeEnded, indicator,
                     [indicator](ExchangeWatch::Health health, const QString &what, const QString &why) {
                         indicator->setHealth(health, what, why);
                     });
}

// Lost leaves the switch for the shared return, so a value outside the listed cases also counts as
// Down.
ExchangeWatch::Health linkHealth(ManagerLink::State state)
{
    switch (state) {
    case ManagerLink::State::Connected:
        return ExchangeWatch::Health::Good;
    case ManagerLink::State::Lost:
        break;
    }
    return ExchangeWatch::Health::Down;
}

// Puts the band directly above the board's grid, in the grid's own layout; without one, in `owner`.
void placeAbove(QWidget *band, QWidget *grid, QWidget *owner)
{
    QWidget *holder = grid ? grid->parentWidget() : nullptr;
    auto *layout = holder ? qobject_cast<QBoxLayout *>(holder->layout()) : nullptr;
    // The index is -1 without a box layout, or when the grid is not a direct item of it. With the
    // grid at index 2, the band takes 2 and the grid moves to 3.
    const int at = layout ? layout->indexOf(grid) : -1;
    if (at < 0) {
        band->setParent(holder ? holder : owner);
        return;
    }
    layout->insertWidget(at, band);
}

// The question's answer once the window's guard rails are gone.
QCoro::Task<bool> sendAnyway()
{
    co_return true;
}

} // namespace

GuardRails::GuardRails(const Parts &parts, QObject *parent) : QObject(parent)
{
    m_orderService = new HealthIndicator(QStringLiteral("주문 서버"));
    m_orderService->setObjectName(QStringLiteral("ind_order_service"));
    m_link = new HealthIndicator(QStringLiteral("실시간 연결"));
    m_link->setObjectName(QStringLiteral("ind_manager_link"));
    m_address = new HealthIndicator(QStringLiteral("주소 서비스"));
    m_address->setObjectName(QStringLiteral("ind_address_service"));
    for (HealthIndicator *indicator : {m_orderService, m_link, m_address}) {
        // The indicators are created without a parent; either branch gives them one, as
        // addPermanentWidget reparents to the status bar.
        if (parts.statusBar)
            parts.statusBar->addPermanentWidget(indicator);
        else
            indicator->setParent(parts.owner);
    }
    follow(ExchangeWatch::orderService(), m_orderService);
    follow(ExchangeWatch::addressServices(), m_address);
    if (parts.link) {
        HealthIndicator *indicator = m_link;
        connect(parts.link, &ManagerLink::stateChanged, indicator,
                [indicator](ManagerLink::State state, const QString &why) {
                    indicator->setHealth(linkHealth(state), QString(), why);
                });
    }

    StringGrid *grid = parts.board ? parts.board->grid() : nullptr;
    m_band = new StaleBoardBand(parts.board, parts.link);
    placeAbove(m_band, grid, parts.owner);

    m_position = new PositionWarning(parts.owner, this);
    // The band has to exist by now, since it is passed in here.
    m_duplicates = new DuplicateWarning(parts.board, parts.owner, this, m_band);
    if (parts.entry) {
        const QPointer<PositionWarning> position = m_position;
        parts.entry->addSendQuestion(
            [position](OrderDraft draft) {
                // A destroyed warning answers true, so its absence doesn't block a registration.
                return position ? position->confirm(std::move(draft)) : sendAnyway();
            },
            PositionWarning::declinedText());
        const QPointer<DuplicateWarning> duplicates = m_duplicates;
        parts.entry->addSendQuestion(
            [duplicates](OrderDraft draft) {
                return duplicates ? duplicates->confirm(std::move(draft)) : sendAnyway();
            },
            [duplicates] {
                // Fetched when called, not at wiring time, because the text belongs to the latest
                // declined question.
                return duplicates ? duplicates->lastDeclinedText() : DuplicateWarning::declinedText();
            });
    }

    if (parts.shopChoice && parts.board) {
        const QPointer<OrderBoard> board = parts.board;
        connect(parts.shopChoice, &ShopChoice::shopWindowOpening, this, [board](Tshopf *window) {
            // Loads are counted afresh at each opening, against the current time; without a board
            // or grid the window gets none.
            if (board && board->grid())
                window->setShopLoads(
                    BoardGuards::countShopLoads(*board->grid()->gridModel(), AppClock::now()));
        });
    }
}
