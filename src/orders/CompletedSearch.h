#pragma once

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

#include "board/GridRead.h"
#include "board/PostQueue.h"     // QPointer members need the whole type
#include "widgets/AlertWindow.h" // QPointer members need the whole type
#include "widgets/CheckLed.h"    // QPointer members need the whole type
#include "widgets/StringGrid.h"  // QPointer members need the whole type

#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>

#include "service/OrderMembers.h"

// The finished-order search's request and the reading of its rows, for every window that lists finished
// orders (the second page, the caller's past orders).
namespace CompletedList {

// The members of one "completelist" row, read in this order.
using Members = OrderMembers::MemberList<
    OrderMembers::Completed, OrderMember::State2, OrderMember::CompanyName, OrderMember::CompanyCode,
    OrderMember::StartTel, OrderMember::Regdate, OrderMember::ArriveTime, OrderMember::EndTel,
    OrderMember::EndAnsimTel, OrderMember::EndAddr1, OrderMember::EndAddr2, OrderMember::EndAddr3,
    OrderMember::CompanyPart, OrderMember::CenterId, OrderMember::CompanyId, OrderMember::SomNo,
    OrderMember::PickupTime, OrderMember::Amount, OrderMember::PaymentType, OrderMember::CompleteTime>;

// Sets the post client up for one search: both days as "YYYY-MM-DD" (both empty for the whole period)
// and the search word.
void setUpRequest(TWebPost &post, const QString &firstDay, const QString &lastDay, const QString &word);
// "배달완료" when "state2" is exactly "1", otherwise "배달취소", as UTF-8.
QByteArrayView kindUtf8(QByteArrayView state2);
bool isDelivered(QByteArrayView state2);
// The reply's rows made by `make`, which gets the members in the order of Members. A reply that holds no
// row because the service refused the search sets `refused`. Runs on any thread and throws nothing.
GridRead read(const QByteArray &bytes, const MakeGridRow &make, bool *refused);

} // namespace CompletedList

// The completed-order search of the second page: delivered and cancelled orders by a day range, or over
// the whole period by a search word, with "completelist". The request goes through the board's request
// line (Select_WebPost1), so it never overlaps a board request; a second search while one runs starts
// nothing.
class CompletedSearch : public QObject
{
    Q_OBJECT
public:
    enum Column {
        ColNumber = 0,
        ColShopName = 1,
        ColShopCode = 2,
        ColShopTel = 3,
        ColAmount = 4,
        ColAddress = 5,
        ColCustomerTel = 6,
        ColRegdate = 7,
        ColCompleteTime = 8,
        ColKind = 9,
        ColumnCount = 10
    };

    struct Controls
    {
        QDateEdit *dtp_date1 = nullptr;
        QDateEdit *dtp_date2 = nullptr;
        CheckLed *chk_date_all2 = nullptr;
        QLineEdit *edt_search2 = nullptr;
        QPushButton *btn_search2 = nullptr;
        StringGrid *grid_master_complete = nullptr;
    };

    CompletedSearch(const Controls &controls, PostQueue *select, AlertWindow *alert,
                    QObject *parent = nullptr);
    ~CompletedSearch() override;

    QCoro::Task<> btn_search2Click();
    // Both days to today and the search word emptied; the whole-period switch stays as it is.
    void ResetSearchInput();
    QColor grid_master_completeGetCellColor(int row) const;

    bool isSearching() const { return m_searching; }
    // Steps 7 to 9 of a search: the reply's rows into the grid. Throws DeskError for a reply that cannot
    // be read; lines written before the error stay.
    void writeReply(const QByteArray &reply);

signals:
    // One line for the status bar after every search that was sent: how many orders it found (also none),
    // or why it shows nothing or only part.
    void statusMessage(const QString &text);

private:
    QCoro::Task<> search(QString firstDay, QString lastDay, QString word);
    void status(const QString &text);

    // The window's controls; the window may take them down before this object.
    struct Held
    {
        QPointer<QDateEdit> dtp_date1;
        QPointer<QDateEdit> dtp_date2;
        QPointer<CheckLed> chk_date_all2;
        QPointer<QLineEdit> edt_search2;
        QPointer<QPushButton> btn_search2;
        QPointer<StringGrid> grid_master_complete;
        bool complete() const
        {
            return dtp_date1 && dtp_date2 && chk_date_all2 && edt_search2 && btn_search2 &&
                   grid_master_complete;
        }
    };
    Held m_c;
    QPointer<PostQueue> m_select;
    QPointer<AlertWindow> m_alert;
    bool m_searching = false;
};
