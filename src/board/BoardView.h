#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>

#include "common/OrderKey.h"

class BoardFilter;
class OrderBoard;
class QCheckBox;
class QLineEdit;
class QWidget;

// How the agent finds and follows orders on the board: the filter line and the state switches above it,
// the sort by a header click (a third click gives the board's own order back), the double click that
// opens the order under the pointer at its second press, the count of orders per state, and the late
// orders: a row whose requested time passes flashes once and a short sound plays, once per order and at
// most once in kSoundGap however many turn late together.
class BoardView : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kSoundGapMs = 10'000;
    // The count per state goes this many rows a turn of the event loop, so that the window keeps drawing.
    static constexpr int kCountRowsPerTurn = 25000;
    // Long enough to be seen, short enough that the row's state colour is back before the next glance.
    static constexpr int kFlashMs = 900;

    // The bar is made as a child of `barParent`; the caller puts it in its layout.
    BoardView(OrderBoard *board, QWidget *barParent, QObject *parent = nullptr);

    QWidget *filterBar() const { return m_bar; }
    QLineEdit *filterLine() const { return m_line; }
    QCheckBox *stateSwitch(int group) const { return m_switches.at(static_cast<size_t>(group)); }
    BoardFilter *filter() const { return m_filter; }

    // Orders per state and the late ones, as the status bar shows them.
    struct Counts
    {
        std::array<int, 4> perGroup{};
        int paying = 0; // "4", payment in progress: no switch of its own, always shown
        int late = 0;
    };
    Counts counts() const { return m_counts; }
    static QString countsText(const Counts &counts);

    // The late pass, after the board's minute pass: the orders whose requested time passed since the last
    // pass flash and, unless muted or a sound played less than kSoundGapMs ago, the sound plays.
    void minutePassed();
    void setSoundHook(std::function<void()> play) { m_playSound = std::move(play); }
    // The sound for another reason to look at the board, under the same mute switch and gap.
    void chime();
    void setMuted(bool muted) { m_muted = muted; }
    bool isMuted() const { return m_muted; }
    // What the late pass did so far: sounds asked for, and orders announced as late.
    int soundsPlayed() const { return m_soundsPlayed; }
    bool wasAnnouncedLate(const OrderKey &key) const;
    bool isFlashing() const { return m_flashEnd.isActive(); }

signals:
    void countsChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void chimeAt(qint64 now);
    void recountSoon();
    // One share of the count, kCountRowsPerTurn rows a turn; a board of up to that many is counted at once.
    void recount();
    // The order under a point of the grid's viewport, or nothing on an empty row.
    std::optional<OrderKey> orderAt(const QPoint &pos) const;

    QPointer<OrderBoard> m_board;
    QPointer<QWidget> m_viewport;
    BoardFilter *m_filter = nullptr;
    QWidget *m_bar = nullptr;
    QLineEdit *m_line = nullptr;
    std::array<QCheckBox *, 4> m_switches{};

    Counts m_counts;
    bool m_recountPending = false;
    bool m_counted = false;
    // The count under way: the next row, what the rows before it gave, and its moment; a change meanwhile
    // asks for another count once it ends.
    int m_countRow = 0;
    Counts m_partial;
    qint64 m_countNow = 0;
    bool m_countAgain = false;

    // The order under the pointer at the last press, and whether that press is still held.
    std::optional<OrderKey> m_pressedOrder;
    bool m_pressHeld = false;

    std::function<void()> m_playSound;
    bool m_muted = false;
    int m_soundsPlayed = 0;
    std::optional<qint64> m_lastSoundMs;
    qint64 m_lastPassMs = 0;
    // Announced late orders and their requested time; entries a day past it are dropped.
    QHash<OrderKey, qint64> m_announced;
    QTimer m_flashEnd;
};
