#pragma once

#include <QObject>

class DuplicateWarning;
class HealthIndicator;
class ManagerLink;
class OrderBoard;
class OrderEntry;
class PositionWarning;
class QStatusBar;
class ShopChoice;
class StaleBoardBand;
class QWidget;

// The desk's guard rails on the main window: the questions before a registration (an address without its
// position, then a duplicate of an order on the board), the three health indicators at the right of the
// status bar, the stale-board band above the board, and the shops' loads in the shop window. Each reads
// only what the desk already has; none makes a request.
class GuardRails : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        QWidget *owner = nullptr; // the main window: the question's parent
        QStatusBar *statusBar = nullptr;
        OrderBoard *board = nullptr;
        ManagerLink *link = nullptr;
        OrderEntry *entry = nullptr;
        ShopChoice *shopChoice = nullptr;
    };

    explicit GuardRails(const Parts &parts, QObject *parent = nullptr);

    HealthIndicator *orderServiceIndicator() const { return m_orderService; }
    HealthIndicator *linkIndicator() const { return m_link; }
    HealthIndicator *addressIndicator() const { return m_address; }
    StaleBoardBand *band() const { return m_band; }
    DuplicateWarning *duplicateWarning() const { return m_duplicates; }
    PositionWarning *positionWarning() const { return m_position; }

private:
    // Owned by the status bar and by the board's layout.
    HealthIndicator *m_orderService = nullptr;
    HealthIndicator *m_link = nullptr;
    HealthIndicator *m_address = nullptr;
    StaleBoardBand *m_band = nullptr;
    DuplicateWarning *m_duplicates = nullptr;
    PositionWarning *m_position = nullptr;
};
