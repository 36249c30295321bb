#pragma once

#include <QCoro/QCoroTask>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace Ui {
class Tmainf;
}
class AddressEntry;
class AlertWindow;
class CallPanel;
class CallSource;
class AttentionDesk;
class CallerDesk;
class CompletedSearch;
class GuardRails;
class DeskKeys;
class DraftKeeper;
class ConnectTrigger;
class ManagerLink;
class MinuteClock;
class OrderBoard;
class OrderEntry;
class OrderEditAction;
class PostQueue;
class ShopChoice;
class ShopQuoteDesk;
class StatusLines;
class TGeoConv;
class TWebPost;
class WebUpdate;

// The desk's main window: the order pages, the status bar and the update progress bar, and the
// components the session runs on (the sign-in delay, the update check, the manager link's connect
// worker, the minute clock, the board's and the registration's post clients).
class Tmainf : public QWidget
{
    Q_OBJECT
public:
    explicit Tmainf(QWidget *parent = nullptr);
    ~Tmainf() override;

    // Service keys of the address services, from the deployment settings.
    QString daumMapKey;
    QString jusoApiKey;

    QTimer Timer1;
    ConnectTrigger *VrThread1 = nullptr;
    MinuteClock *VrClock1 = nullptr;
    AlertWindow *AdvAlert = nullptr;
    TWebPost *Select_WebPost1 = nullptr;
    TWebPost *Insert_WebPost1 = nullptr;
    WebUpdate *WebUpdate1 = nullptr;

    OrderBoard *board() const { return m_board; }
    OrderEditAction *editAction() const { return m_editAction; }
    CompletedSearch *completedSearch() const { return m_search; }
    ManagerLink *managerLink() const { return m_link; }
    PostQueue *selectQueue() const { return m_selectQueue; }
    OrderEntry *orderEntry() const { return m_orderEntry; }
    ShopChoice *shopChoice() const { return m_shopChoice; }
    AddressEntry *addressEntry() const { return m_addressEntry; }
    GuardRails *guardRails() const { return m_guardRails; }
    ShopQuoteDesk *quoteDesk() const { return m_quoteDesk; }
    DeskKeys *deskKeys() const { return m_keys; }
    CallerDesk *callerDesk() const { return m_callerDesk; }
    AttentionDesk *attentionDesk() const { return m_attention; }
    DraftKeeper *draftKeeper() const { return m_drafts; }
    // The telephone system's bridge; null when the deployment turns calls off.
    CallSource *callSource() const { return m_callSource; }
    CallPanel *callPanel() const { return m_callPanel; }
    // WGS84 longitude and latitude to Bessel KATEC metres; gone once the window closes.
    TGeoConv *geoConv() const { return m_geoConv.get(); }

    // Runs the update check the first time the window becomes active.
    void FormActivate();
    void WebUpdate1Status(int code);
    void WebUpdate1FileProgress(const QString &fileName, qint64 size, qint64 position);
    // The sign-in step one second after the update check let the program go on.
    void Timer1Timer();

    // One short line in the status bar that goes by itself after a while: a success, or what did not
    // happen and why where the exchange itself stays silent. The areas of the window say theirs here.
    void showStatus(const QString &text);
    // The status bar's lines; those about a condition stay while it holds.
    StatusLines *statusLines() const { return m_statusLines; }
    // The conditions the main window's lines are held for.
    static constexpr char kBoardCondition[] = "board";     // a board exchange went unanswered
    static constexpr char kAddressCondition[] = "address"; // the panel's address and its position
    static constexpr char kCallsCondition[] = "calls";     // the telephone system cannot reach the desk

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormCloseQuery();
    // What follows the sign-in window: the session's start, or the program's end.
    QCoro::Task<> signedIn();

    std::unique_ptr<Ui::Tmainf> m_ui;
    std::unique_ptr<TGeoConv> m_geoConv;
    PostQueue *m_selectQueue = nullptr;
    OrderBoard *m_board = nullptr;
    OrderEditAction *m_editAction = nullptr;
    CompletedSearch *m_search = nullptr;
    ManagerLink *m_link = nullptr;
    OrderEntry *m_orderEntry = nullptr;
    ShopChoice *m_shopChoice = nullptr;
    AddressEntry *m_addressEntry = nullptr;
    GuardRails *m_guardRails = nullptr;
    ShopQuoteDesk *m_quoteDesk = nullptr;
    DeskKeys *m_keys = nullptr;
    CallerDesk *m_callerDesk = nullptr;
    AttentionDesk *m_attention = nullptr;
    DraftKeeper *m_drafts = nullptr;
    CallSource *m_callSource = nullptr;
    CallPanel *m_callPanel = nullptr;
    StatusLines *m_statusLines = nullptr;
    bool m_activatedOnce = false;
};
