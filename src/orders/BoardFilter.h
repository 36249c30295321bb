#pragma once

#include <QByteArray>
#include <QColor>
#include <QSet>
#include <QSortFilterProxyModel>

#include <array>

class StringGridModel;

// The board as the agent looks at it: the rows the filter line and the state switches let through, in
// the order of the column the agent sorted by, or in the board's own order when no column is sorted. It
// reads the board's model and never writes it: a refresh, the minute pass and the colours keep working on
// the board's own rows, and the view shows them through this.
class BoardFilter : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    // The state switches beside the filter line, in their order.
    enum StateGroup { Registered, Ordered, RiderAssigned, PickedUp, StateGroupCount };
    // The group of a state code: "1" ordered, "2" rider assigned, "3" picked up, "4" and "5" none (always
    // shown), anything else registered.
    static int stateGroupOf(QByteArrayView code);
    static QString stateGroupName(int group);

    explicit BoardFilter(StringGridModel *board, QObject *parent = nullptr);

    // The filter line's text: it matches the shop name, the customer telephone by its digits and the
    // delivery address. An empty text lets every row through.
    void setSearchText(const QString &text);
    QString searchText() const { return m_text; }
    void setStateShown(int group, bool shown);
    bool stateShown(int group) const { return m_shown.at(static_cast<size_t>(group)); }

    // Rows of these orders (company identifier, order number) are drawn in the flash colour.
    void setFlashing(const QSet<QByteArray> &orderKeys);
    bool isFlashing(int gridRow) const;
    static QByteArray orderKey(QByteArrayView companyId, QByteArrayView orderNo);
    static QColor flashColor() { return QColor(255, 140, 140); }

    QVariant data(const QModelIndex &index, int role) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    StringGridModel *m_board;
    QString m_text;
    QByteArray m_textUtf8;
    QByteArray m_textDigits;
    std::array<bool, StateGroupCount> m_shown{true, true, true, true};
    QSet<QByteArray> m_flashing;
};
