#pragma once

#include <QFrame>

#include <vector>

class GridRow;
class QLabel;
class StringGrid;

// The caller card beside the order panel: who calls, when the call came, their orders in progress and
// their past orders. It never takes the focus and never opens a window, so an agent typing in the memo
// keeps typing there when a call rings. The card only shows; CallerDesk decides what it shows.
class CallerCard : public QFrame
{
    Q_OBJECT
public:
    // "진행 중인 주문": the board's rows for the number.
    enum ProgressColumn {
        ProgState = 0,
        ProgShop = 1,
        ProgRegTime = 2,
        ProgArrive = 3,
        ProgPickup = 4,
        ProgMinutes = 5,
        ProgCompanyId = 6,  // hidden: the order's key on the board
        ProgOrderNo = 7,    // hidden
        ProgArriveFull = 8, // hidden: the requested time whole, for the timeline
        ProgColumnCount = 9
    };
    // "지난 주문": the newest finished orders of the number.
    enum PastColumn {
        PastRegdate = 0,
        PastShop = 1,
        PastAddress = 2,
        PastAmount = 3,
        PastKind = 4,
        // Hidden: the order's key and its address parts, for the repeat.
        PastCenterId = 5,
        PastCompanyId = 6,
        PastOrderNo = 7,
        PastAddr1 = 8,
        PastAddr2 = 9,
        PastAddr3 = 10,
        PastRegdateFull = 11, // the order time as the service wrote it; the visible one is shortened
        PastColumnCount = 12
    };

    explicit CallerCard(QWidget *parent = nullptr);

    StringGrid *inProgress() const { return m_inProgress; }
    StringGrid *past() const { return m_past; }

    // The number as the desk writes it and how it came ("전화 수신 14:02:11").
    void setCaller(const QString &number, const QString &when);
    // One line under the past orders: what is being done, the counts, or why nothing shows.
    void setPastNote(const QString &text);
    // Shown while the number waits for the agent to take it into the panel.
    void setOffer(bool shown);
    // The orders in progress; the selected one stays selected when it is among them.
    void setProgressRows(std::vector<GridRow> rows);
    // The line under the orders in progress: the timeline of the selected one (the first when none is
    // selected), counted against the desk's clock now.
    void updateProgressLine();
    QString progressLine() const;
    // Back to "no caller": nothing of the last number stays on the screen.
    void clear();

    QString numberText() const;
    QString whenText() const;
    QString pastNote() const;
    bool isOffering() const;

signals:
    // A double click on a past order (grid row, 1 for the first).
    void pastOrderActivated(int row);

private:
    QLabel *m_number;
    QLabel *m_when;
    QLabel *m_offer;
    QLabel *m_pastNote;
    QLabel *m_progressLine;
    StringGrid *m_inProgress;
    StringGrid *m_past;
};
