#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>

#include <vector>

// What the board says of one number: its orders in progress, and the newest time of day an order for
// it was registered (the board shows no date).
struct BoardCalls
{
    int inProgress = 0;
    QTime newestRegistered;
    friend bool operator==(const BoardCalls &, const BoardCalls &) = default;
};

// "다시 걸 전화": the numbers to call back, one row per number, newest try first. A call that ended
// unanswered, or answered here with no order for it, comes in; a row leaves when an order for the number
// is registered on this desk, when the board shows an order for it registered since the last try (another
// agent called back), when the agent marks it done, and when the day it was tried is over.
//
// The list says `changed` on every change, for the desk to keep it through a restart (CallbackFile).
class CallbackList : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ColNumber = 0, ColLastTry, ColTries, ColOrders, ColumnCount };
    static constexpr int DigitsRole = Qt::UserRole + 1;
    static constexpr int kMaxRows = 500;

    struct Entry
    {
        QString digits;
        QDateTime lastTry;
        int tries = 1;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    explicit CallbackList(QObject *parent = nullptr);

    // The rows kept from before; those of another day go at once.
    void restore(std::vector<Entry> entries);

    void missed(const QString &digits, const QDateTime &when);
    void orderRegistered(const QString &telephone);
    void followBoard(const QHash<QString, BoardCalls> &board);
    void markDone(int row);
    // Rows of a day gone by go.
    void tick();

    const std::vector<Entry> &entries() const { return m_entries; }
    QStringList numbers() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void changed();

private:
    void remove(const std::function<bool(const Entry &)> &goes);

    std::vector<Entry> m_entries; // newest try first
    QHash<QString, BoardCalls> m_board;
};
