#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "service/OrderService.h"

class AlertWindow;
class CircularGauge;
class ManagerLink;
class MoneyEdit;
class OrderBoard;
class QButtonGroup;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TWebPost;

// The controls of the order entry panel on the main window's first page.
struct OrderEntryControls
{
    QLineEdit *edt_end_addr1_1 = nullptr;
    QLineEdit *edt_end_addr1_2 = nullptr;
    QLineEdit *edt_end_tel1 = nullptr;
    QLineEdit *edt_shop_name1 = nullptr;
    QLineEdit *edt_shop_code1 = nullptr;
    QLineEdit *edt_shop_addr1 = nullptr;
    QLineEdit *edt_shop_tel1 = nullptr;
    MoneyEdit *edt_delivery_distance1 = nullptr;
    QRadioButton *rdo_time_60 = nullptr;
    QRadioButton *rdo_time_90 = nullptr;
    QRadioButton *rdo_time_120 = nullptr;
    QRadioButton *rdo_time_other1 = nullptr;
    QDateTimeEdit *dtp_time_other1 = nullptr;
    MoneyEdit *edt_amount1 = nullptr;
    QLineEdit *edt_memo1 = nullptr;
    QRadioButton *rdo_payment1_cash = nullptr;
    QRadioButton *rdo_payment1_card = nullptr;
    QRadioButton *rdo_payment1_advance = nullptr;
    QPushButton *btn_save1 = nullptr;
    QPushButton *btn_cancel1 = nullptr;

    // The pipe-joined values the address and shop choices leave for the order.
    QLabel *lbl_center_id1 = nullptr;
    QLabel *lbl_company_id1 = nullptr;
    QLabel *lbl_shop_addr1_split = nullptr;
    QLabel *lbl_shop_xy_latlng1 = nullptr;
    QLabel *lbl_shop_vaninfo1 = nullptr;
    QLabel *lbl_businessno1 = nullptr;
    QLabel *lbl_end_addr1_split = nullptr;
    QLabel *lbl_end_road1_split = nullptr;
    QLabel *lbl_end_xy_latlng1 = nullptr;

    // The centre-status gauge goes back to its calm state with every emptied panel.
    CircularGauge *cp_center1 = nullptr;
};

// The order entry: registers the order on the panel with "ordermasteradd", tells the other desks through
// the manager server ("MR0001"), puts the new order on the board and empties the panel for the next call.
//
// An order is never registered twice and nothing typed is lost: "배달입력" stays disabled while a
// registration runs; a post whose outcome is unknown (sent, then no reply) asks the service for the order
// before the panel is left for a retry; an order the service took always ends as a success, even when
// the board refresh after it fails.
class OrderEntry : public QObject
{
    Q_OBJECT
public:
    using StatusSink = std::function<void(const QString &text)>;

    // Outcome of one press of "배달입력", for the status line and for tests.
    enum class Outcome {
        NoDeliveryTime, // the alert asked for a delivery time; nothing was sent
        Busy,           // a registration was already running
        Registered,     // the service took the order
        Refused,        // the service answered that it did not take it
        NotSent,        // the request surely did not reach the service; the panel is as typed
        Unknown,        // neither the post nor the check afterwards could tell; the panel is as typed
    };

    // `insertPost` is the main window's Insert_WebPost1, used by nothing else.
    OrderEntry(const OrderEntryControls &controls, TWebPost *insertPost, OrderBoard *board, ManagerLink *link,
               AlertWindow *alert, StatusSink status, QObject *parent = nullptr);
    ~OrderEntry() override;

    // Registration. A reply that cannot be read, and an error of the board refresh after the service took
    // the order, leave the task for the general error report (the latter once the panel is emptied).
    QCoro::Task<> btn_save1Click();
    void btn_cancel1Click();
    // The click of each of the four delivery-time options: the picker follows the option chosen.
    void rdo_time_other1Click();
    // Enter in the distance box moves on to the amount.
    void edt_delivery_distance1KeyPress(int key);
    // Empties the panel; the payment choice and the last shop's business number stay.
    void ClearOrderInput();

    bool isSaving() const { return m_saving; }
    Outcome lastOutcome() const { return m_lastOutcome; }

    // The "ordermasteradd" parameters of the panel as it stands, for the order number N, the safe number
    // and the requested time given.
    OrderService::Params orderParams(const QString &orderNo, const QString &safeNumber,
                                     const QString &arriveTime) const;

    static constexpr int kMaxNumberDigits = 9;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether the order (C, K, N) is on the service's list of orders in progress: true, false, or
    // empty when the service could not be asked.
    QCoro::Task<std::optional<bool>> isRegistered(QString C, QString K, QString N);
    QCoro::Task<> finishRegistered(QString C, QString K, QString N);
    int chosenTimeSeconds() const;
    void status(const QString &text);

    OrderEntryControls m_c;
    QPointer<TWebPost> m_post;
    QPointer<OrderBoard> m_board;
    QPointer<ManagerLink> m_link;
    QPointer<AlertWindow> m_alert;
    StatusSink m_status;
    QButtonGroup *m_timeGroup;
    QButtonGroup *m_paymentGroup;
    bool m_saving = false;
    Outcome m_lastOutcome = Outcome::NoDeliveryTime;
};
