#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QScopeGuard>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/OrderKey.h"
#include "service/OrderDraft.h"
#include "service/OrderService.h"

class AlertWindow;
class QAbstractButton;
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

// The order entry: registers the order on the panel with "ordermasteradd", tells the other desks through
// the manager server ("MR0001"), puts the new order on the board and empties the panel for the next call.
//
// The order sent is the panel at the press: every value is read before the safe number is asked for
// (and the safe number is asked for the very telephone sent), and the panel stays read-only, with
// "주소입력", "매장선택" and "입력취소", until the registration ends. While the coordinates of a newly
// chosen address are being fetched, "배달입력" and "매장선택" wait.
//
// An order is registered at most once and never reported registered when it is not. A post whose
// outcome is unknown (sent, then no whole reply) is followed by a look at the service's list: an order
// found there under the key is ours only when its telephone, address, amount and payment are what was
// sent, since another desk's order of the same shop in the same second carries the same key. "Not there"
// is no proof at once, since the service may still store a request that is on its way: the attempt is
// kept until the post client's whole-exchange limit has passed since the send, and every press meanwhile
// first asks for it again, finishing it as registered when it has arrived instead of sending a second
// order. Once the limit has passed and it is still not there, it never registered, and a press registers
// the panel anew. An order the service took always ends as a success, even when the board refresh after
// it fails.
//
// The attempt also outlives the desk's run when a keeper is set: it is kept before its post leaves, and
// a start that finds one settles it in the same way before anything else is sent.
class OrderEntry : public QObject
{
    Q_OBJECT
public:
    // The controls of the order entry panel on the main window's first page.
    struct Controls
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
        // "주소입력" and "매장선택": they wait with "배달입력" while a registration or a geocoding runs.
        QAbstractButton *btn_juso1 = nullptr;
        QAbstractButton *btn_shop1 = nullptr;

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

    // Outcome of one press of "배달입력", for the status line and for tests.
    enum class Outcome {
        NoDeliveryTime,    // the alert asked for a delivery time; nothing was sent
        Busy,              // a registration was already running
        WaitingForAddress, // the coordinates of the address are still being fetched; nothing was sent
        Registered,        // the service took the order on the panel; the panel is emptied
        EarlierRegistered, // an earlier attempt was found registered; the panel, which differs, was kept
        Refused,           // the service answered that it did not take it
        NotSent,           // the request surely did not reach the service; the panel is as typed
        Unknown,           // whether the service took it cannot be told yet; the panel is as typed
        Declined,          // the agent kept it back at the question before sending; nothing was sent
    };

    // One registration as sent: the key, the parameters and when the post started.
    struct Attempt
    {
        OrderKey key;
        OrderService::Params params;
        QDateTime sentAt;
        qint64 wholeLimitMs = 0;
        QDateTime surelyOverAt() const { return sentAt.addMSecs(wholeLimitMs + kAttemptMarginMs); }
        friend bool operator==(const Attempt &, const Attempt &) = default;
    };

    // Keeps the attempt whose outcome may be unknown beyond the desk's run (no value: none is). It is
    // given each attempt before its post leaves, and awaited, so that a desk that dies while the order is
    // on its way still knows of it at its next start; it is given the attempt still unknown, or none,
    // whenever a press or a settling ends.
    using AttemptKeeper = std::function<QCoro::Task<>(std::optional<Attempt> attempt)>;
    void setAttemptKeeper(AttemptKeeper keeper) { m_attemptKeeper = std::move(keeper); }

    // Asked once a press has passed its checks and before anything of it is sent (the safe number
    // included), with the customer's side of the order on the panel: false keeps the order back.
    using SendQuestion = std::function<QCoro::Task<bool>(OrderDraft draft)>;
    // The questions are asked in the order they were added; the first that keeps the order back ends the
    // press, and `declined` gives the status line that says why nothing was sent, read once the answer
    // is in, since the reason may depend on what the question found.
    using DeclinedText = std::function<QString()>;
    void addSendQuestion(SendQuestion question, DeclinedText declined)
    {
        m_sendQuestions.push_back({std::move(question), std::move(declined)});
    }
    void addSendQuestion(SendQuestion question, const QString &declined)
    {
        addSendQuestion(std::move(question), [declined] { return declined; });
    }

    // `insertPost` is the main window's Insert_WebPost1, used by nothing else.
    OrderEntry(const Controls &controls, TWebPost *insertPost, OrderBoard *board, ManagerLink *link,
               AlertWindow *alert, QObject *parent = nullptr);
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
    // Whether a choice or the picker is enabled as the panel stands, the registration's hold on it aside.
    bool enabledUnlocked(const QWidget *choice) const;
    Outcome lastOutcome() const { return m_lastOutcome; }

    // The address entry tells whether the coordinates of a newly chosen address are being fetched.
    void setAddressPending(bool pending);
    bool isAddressPending() const { return m_addressPending; }

    // An attempt whose outcome is not known yet: the next press asks for it before anything is sent.
    bool hasPendingAttempt() const { return m_pending.has_value(); }
    // The order number of that attempt, and the moment from which "not there" proves it never registered.
    QString pendingOrderNo() const { return m_pending ? m_pending->key.N : QString(); }
    QDateTime pendingSurelyOverAt() const { return m_pending ? m_pending->surelyOverAt() : QDateTime(); }
    // The attempt a previous run of the desk left unknown: it is settled before anything else is sent,
    // as one of this run's would be.
    void adoptKeptAttempt(const Attempt &attempt) { m_pending = attempt; }
    // Looks for that attempt now, as the next press would: found and ours, it ends as registered (the
    // panel emptied when it holds that order); surely never registered, the panel stays to be sent; not
    // known yet (the service not reachable, or the time not over), it stays kept and the status line says
    // so.
    QCoro::Task<> settleKeptAttempt();

    // The "ordermasteradd" parameters of the panel as it stands, for the order number N, the safe number
    // and the requested time given.
    OrderService::Params orderParams(const QString &orderNo, const QString &safeNumber,
                                     const QString &arriveTime) const;
    // The customer's side of the order on the panel, read once; the shop's side as the shop choice left it.
    OrderDraft draft(const QString &safeNumber, const QString &arriveTime) const;
    ShopPick shopPick() const;

    static constexpr int kMaxNumberDigits = 9;
    // Beyond the post client's whole-exchange limit: the service's own handling of a request that came
    // in at the last moment, and clocks that count seconds.
    static constexpr int kAttemptMarginMs = 5000;

signals:
    // One line for the status bar (empty: the line is cleared).
    void statusMessage(const QString &text);
    // The service took this order (a kept attempt found registered included), for the customer at
    // `telephone` as it was sent; the board refresh follows.
    void orderRegistered(const OrderKey &key, const QString &telephone);
    // The panel was emptied for the next call; `telephone` is what its telephone box held.
    void panelCleared(const QString &telephone);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class PanelLock;

    enum class Found {
        Ours,      // the order under the key is the one sent
        NotThere,  // no order in progress under the key
        NotOurs,   // the order under the key has other content: another desk's
        CannotAsk, // the service could not be asked, or its answer not read
    };
    // The steps of a registration, in the order btn_save1Click takes them. Whether a press may start one
    // (the outcome and the alert or status line say why not).
    bool mayStartSave(int timeSeconds);
    // The questions the agent may keep the order back with (an address without its position, a duplicate
    // of one already on the board); false when the agent kept it.
    QCoro::Task<bool> agentLetsItGo();
    // The order as the panel holds it at the press, every value of it; the option's time counts from now.
    Attempt attemptAtPress(int timeSeconds);
    // Sends the attempt, kept first: the client holding the reply, or none when the post failed (said in
    // the status line, and settled when it may have reached the service).
    QCoro::Task<TWebPost *> postAttempt(Attempt &attempt);
    // What the service said of the attempt; a reply that cannot be read throws.
    QCoro::Task<> takeRegistrationReply(const Attempt &attempt, QByteArray reply);
    // The earlier attempt whose outcome is unknown, looked for before `attempt` is sent: false when the
    // press ends here (found and finished, or not settled yet; the status line says which).
    QCoro::Task<bool> settleEarlierAttempt(Attempt attempt);
    // The post of `attempt` failed after it may have reached the service (`why`): the order is asked for,
    // and finished when it is there, else kept as the earlier attempt for the next press.
    QCoro::Task<> settleUncertainPost(Attempt attempt, QString why);
    // Looks for the attempt on the service's list of orders in progress.
    QCoro::Task<Found> findAttempt(Attempt attempt);
    // `clearPanel` is false when the panel now holds something other than the order registered.
    QCoro::Task<> finishRegistered(OrderKey key, QString telephone, bool clearPanel);
    // Hands the attempt still unknown (or none) to the keeper.
    void keepPendingAttempt();
    // Locks the panel for a registration or a settling; the guard gives it back however the run ends.
    [[nodiscard]] QScopeGuard<std::function<void()>> lockForRun();
    int chosenTimeSeconds() const;
    void status(const QString &text);
    void updateButtons();

    Controls m_c;
    QPointer<TWebPost> m_post;
    QPointer<OrderBoard> m_board;
    QPointer<ManagerLink> m_link;
    QPointer<AlertWindow> m_alert;
    QButtonGroup *m_timeGroup;
    QButtonGroup *m_paymentGroup;
    bool m_saving = false;
    bool m_addressPending = false;
    std::unique_ptr<PanelLock> m_lock;
    std::optional<Attempt> m_pending;
    struct AskedFirst
    {
        SendQuestion question;
        DeclinedText declined;
    };
    std::vector<AskedFirst> m_sendQuestions;
    AttemptKeeper m_attemptKeeper;
    Outcome m_lastOutcome = Outcome::NoDeliveryTime;
};
