#pragma once

#include "RingLine.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <vector>

// The calls of the last minutes, one row per number, newest ring first: what the call panel shows.
// A bridge that sends RING lines alone says no more of a call, so until the book has seen an ANSWER or
// END line a ring stops when another number rings or kRingOnlyLimit passes. The time is AppClock's and
// tick() applies its rules, so a test moves the clock and ticks.
//
// A call that ends unanswered, or answered here with no order registered for it, is said by `missed`
// for the callback list. No number leaves the desk through the book.
class CallBook : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ColNumber = 0, ColState, ColAge, ColOrders, ColumnCount };
    enum class State { Ringing, Here, Elsewhere, Ended };

    static constexpr std::chrono::minutes kKeptFor{10};
    static constexpr int kMaxRows = 20;
    static constexpr std::chrono::seconds kRingOnlyLimit{60};
    // A caller left ringing longer than this is drawn in the warning colour.
    static constexpr std::chrono::seconds kLongRing{20};
    // The row's digits, for the panel's choice.
    static constexpr int DigitsRole = Qt::UserRole + 1;

    struct Call
    {
        QString digits;
        State state = State::Ringing;
        QDateTime rang;
        // Set once an order for the number is registered on this desk during the call.
        bool ordered = false;
        bool answeredHere = false;
    };

    explicit CallBook(QObject *parent = nullptr);

    // This desk's extension (empty: unknown, so no answer is known to be this desk's).
    void setExtension(const QString &extension) { m_extension = extension; }
    void apply(const QList<RingLine::Ring> &lines);
    // The rules of time: ringing that ran out, rows past kKeptFor, and the ages shown.
    void tick();
    // An order for the number was registered on this desk.
    void orderRegistered(const QString &telephone);
    // The board's orders in progress per number (digits), as the panel counts them.
    void setInProgress(const QHash<QString, int> &counts);

    const std::vector<Call> &calls() const { return m_calls; }
    QStringList numbers() const;
    static QString stateText(State state);
    static QString ageText(qint64 seconds);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A call that needs calling back ended (digits, when it last rang).
    void missed(const QString &digits, const QDateTime &rang);

private:
    void applyOne(const RingLine::Ring &line, const QDateTime &now);
    Call *find(const QString &digits);
    void end(Call &call);
    // Rows that ring past their time stop ringing; rows past kKeptFor and beyond kMaxRows go.
    void expire(const QDateTime &now);

    std::vector<Call> m_calls; // newest first
    QHash<QString, int> m_inProgress;
    QString m_extension;
    bool m_fullBridge = false;
};
