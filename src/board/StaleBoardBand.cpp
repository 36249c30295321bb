/*
 * Raises and lowers one warning label from two inputs, the link's state and the outcome of whole
 * loads. The handlers keep three flags, and a valid m_since stands for a raised band. A lost link
 * or a failed load raises it at once, but the link's return alone lowers nothing: lowerBand() is
 * reached only from a load that filled the board.
 */
#include "StaleBoardBand.h"

#include "OrderBoard.h"
#include "platform/AppClock.h"

StaleBoardBand::StaleBoardBand(OrderBoard *board, ManagerLink *link, QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("lbl_stale_board"));
    setAccessibleName(QStringLiteral("목록 경고"));
    setWordWrap(true);
    setMargin(4);
    // A warning colour that reads the same to every agent: dark text on amber.
    setStyleSheet(
        QStringLiteral("background-color: rgb(255, 214, 102); color: rgb(64, 32, 0); font-weight: bold;"));
    hide();
    if (link)
        connect(link, &ManagerLink::stateChanged, this,
                [this](ManagerLink::State state) { linkStateChanged(state); });
    if (board) {
        connect(board, &OrderBoard::wholeLoadStarted, this, &StaleBoardBand::wholeLoadStarted);
        connect(board, &OrderBoard::wholeLoadEnded, this, &StaleBoardBand::wholeLoadEnded);
    }
}

QString StaleBoardBand::bandText(const QDateTime &since, bool linkDown)
{
    return (linkDown ? QStringLiteral("실시간 연결이 끊겼습니다. %1 이후의 변경은 목록에 없을 수 있습니다.")
                     : QStringLiteral(
                           "주문 목록을 불러오지 못했습니다. %1 이후의 변경은 목록에 없을 수 있습니다."))
        .arg(since.toString(QStringLiteral("HH:mm")));
}

void StaleBoardBand::linkStateChanged(ManagerLink::State state)
{
    const bool up = state == ManagerLink::State::Connected;
    // Only the change from down to up clears the flag, so a repeated Connected does not discount a
    // load already started on this connection.
    if (up && !m_linkUp)
        m_loadSinceUp = false;
    m_linkUp = up;
    if (!up)
        showBand();
}

void StaleBoardBand::wholeLoadStarted()
{
    if (m_linkUp)
        m_loadSinceUp = true;
}

void StaleBoardBand::wholeLoadEnded(bool filled)
{
    m_loadFailed = !filled;
    if (!filled) {
        showBand();
        return;
    }
    lowerBand();
}

void StaleBoardBand::showBand()
{
    // The first cause keeps its time: with the link lost at 10:05 and, after its return, a load
    // failing at 10:20, the wording changes but still says 10:05.
    if (!m_since.isValid())
        m_since = AppClock::now();
    setText(bandText(m_since, !m_linkUp));
    setAccessibleDescription(text());
    show();
}

void StaleBoardBand::lowerBand()
{
    // A load begun while the link was down leaves m_loadSinceUp false, so the band stays even if
    // that load ends well after the link is back.
    if (!m_since.isValid() || m_loadFailed || !m_linkUp || !m_loadSinceUp)
        return;
    m_since = QDateTime();
    clear();
    setAccessibleDescription(QString());
    hide();
}
