#pragma once

#include <QObject>
#include <QPointer>

class BoardView;
class LateSound;
class MinuteClock;
class OrderBoard;
class QBoxLayout;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWidget;

// The main window worked from the keyboard, and the board the agent can filter, sort and hear:
// F2 "주소입력", F3 "매장선택", F8 "배달입력", Alt+1 to Alt+4 the delivery times "1시간", "1시간30분",
// "2시간" and "예약", Ctrl+F the board's filter line, Ctrl+1 and Ctrl+2 the two pages; the filter bar
// above the board; the orders per state and the mute switch in the status bar; the late sound after each
// minute pass. The mute switch is remembered in the desk's own preferences file.
class DeskKeys : public QObject
{
    Q_OBJECT
public:
    struct Controls
    {
        QWidget *window = nullptr;
        QTabWidget *pager = nullptr;
        QWidget *page1 = nullptr;
        QWidget *page2 = nullptr;
        // The first page's layout and the band the filter bar goes under (it stays above the board).
        QBoxLayout *page1Layout = nullptr;
        QWidget *upperBand = nullptr;
        QPushButton *btn_juso1 = nullptr;
        QPushButton *btn_shop1 = nullptr;
        QPushButton *btn_save1 = nullptr;
        QStatusBar *statusBar = nullptr;
        // The delivery-time choices, in the order of their keys, and the picker a reservation is set on.
        QRadioButton *rdo_time_60 = nullptr;
        QRadioButton *rdo_time_90 = nullptr;
        QRadioButton *rdo_time_120 = nullptr;
        QRadioButton *rdo_time_other1 = nullptr;
        QDateTimeEdit *dtp_time_other1 = nullptr;
    };

    static constexpr char kMutedPref[] = "late_sound_muted";

    DeskKeys(const Controls &controls, OrderBoard *board, MinuteClock *clock, QObject *parent = nullptr);

    BoardView *boardView() const { return m_view; }
    LateSound *sound() const { return m_sound; }
    QToolButton *muteButton() const { return m_mute; }
    QLabel *countsLabel() const { return m_counts; }

    // The coordinates of a newly chosen address are being fetched, so "매장선택" waits; F3 pressed
    // meanwhile opens the shop window once they are in.
    void setAddressPending(bool pending);
    bool isShopKeyWaiting() const { return m_shopKeyWaiting; }
    // The panel was emptied: a waiting F3 belongs to an order that is gone.
    void dropWaitingKeys();

signals:
    void statusMessage(const QString &text);

private:
    void setMuted(bool muted);

    Controls m_c;
    BoardView *m_view = nullptr;
    LateSound *m_sound = nullptr;
    QToolButton *m_mute = nullptr;
    QLabel *m_counts = nullptr;
    bool m_addressPending = false;
    bool m_shopKeyWaiting = false;
};
