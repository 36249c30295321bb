#pragma once

#include <QDateTime>
#include <QLabel>
#include <QPointer>

#include "link/ManagerLink.h"

class OrderBoard;

// The band above the board that tells the agent the board may be stale: shown while the live link is
// down, or once a whole load of the board has failed, naming the moment since which changes may be
// missing. It goes only once a whole load that started after the link came back has filled the board,
// since the notices sent meanwhile never reached this desk.
class StaleBoardBand : public QLabel
{
    Q_OBJECT
public:
    StaleBoardBand(OrderBoard *board, ManagerLink *link, QWidget *parent = nullptr);

    // Whether the band stands (visible in its window when the window is shown).
    bool isRaised() const { return m_since.isValid(); }
    // The moment since which changes may be missing; invalid while the band is down.
    QDateTime since() const { return m_since; }

    // The band's text for that moment: the link down, or (with the link up) the last whole load failed.
    static QString bandText(const QDateTime &since, bool linkDown = true);

private:
    void linkStateChanged(ManagerLink::State state);
    void wholeLoadStarted();
    void wholeLoadEnded(bool filled);
    void showBand();
    void lowerBand();

    bool m_linkUp = false;
    bool m_loadFailed = false;
    // A whole load has started since the link last came up.
    bool m_loadSinceUp = false;
    QDateTime m_since;
};
