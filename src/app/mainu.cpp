#include "mainu.h"
#include "ui_mainu.h"

#include "AttentionDesk.h"
#include "CallbackFile.h"
#include "DeskKeys.h"
#include "DraftKeeper.h"
#include "GuardRails.h"
#include "ShopQuoteDesk.h"
#include "WebUpdate.h"
#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "call/CallBook.h"
#include "call/CallPanel.h"
#include "call/CallSource.h"
#include "call/CallbackList.h"
#include "call/CallerCard.h"
#include "call/CallerDesk.h"
#include "common/Async.h"
#include "common/DeployConfig.h"
#include "common/SupportLog.h"
#include "common/func.h"
#include "geo/AddressEntry.h"
#include "geo/GeoConv.h"
#include "geo/ShopChoice.h"
#include "link/ManagerLink.h"
#include "orders/CompletedSearch.h"
#include "orders/OrderEditAction.h"
#include "orders/OrderEntry.h"
#include "platform/AppPaths.h"
#include "platform/ConnectTrigger.h"
#include "platform/MinuteClock.h"
#include "service/NetworkAccess.h"
#include "service/WebPost.h"
#include "session/SessionValues.h"
#include "session/loginu.h"
#include "widgets/AlertWindow.h"
#include "widgets/CircularGauge.h"
#include "widgets/StatusLines.h"

#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// The fixed name of the program file whose version the caption shows; a copy under another name
// shows an empty version.
QString programFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("desk_agent.exe");
#else
    return QStringLiteral("desk_agent");
#endif
}

// The panel's controls each area of the first page works on.
OrderEntry::Controls entryControls(const Ui::Tmainf &ui)
{
    OrderEntry::Controls entry;
    entry.edt_end_addr1_1 = ui.edt_end_addr1_1;
    entry.edt_end_addr1_2 = ui.edt_end_addr1_2;
    entry.edt_end_tel1 = ui.edt_end_tel1;
    entry.edt_shop_name1 = ui.edt_shop_name1;
    entry.edt_shop_code1 = ui.edt_shop_code1;
    entry.edt_shop_addr1 = ui.edt_shop_addr1;
    entry.edt_shop_tel1 = ui.edt_shop_tel1;
    entry.edt_delivery_distance1 = ui.edt_delivery_distance1;
    entry.rdo_time_60 = ui.rdo_time_60;
    entry.rdo_time_90 = ui.rdo_time_90;
    entry.rdo_time_120 = ui.rdo_time_120;
    entry.rdo_time_other1 = ui.rdo_time_other1;
    entry.dtp_time_other1 = ui.dtp_time_other1;
    entry.edt_amount1 = ui.edt_amount1;
    entry.edt_memo1 = ui.edt_memo1;
    entry.rdo_payment1_cash = ui.rdo_payment1_cash;
    entry.rdo_payment1_card = ui.rdo_payment1_card;
    entry.rdo_payment1_advance = ui.rdo_payment1_advance;
    entry.btn_save1 = ui.btn_save1;
    entry.btn_cancel1 = ui.btn_cancel1;
    entry.btn_juso1 = ui.btn_juso1;
    entry.btn_shop1 = ui.btn_shop1;
    entry.lbl_center_id1 = ui.lbl_center_id1;
    entry.lbl_company_id1 = ui.lbl_company_id1;
    entry.lbl_shop_addr1_split = ui.lbl_shop_addr1_split;
    entry.lbl_shop_xy_latlng1 = ui.lbl_shop_xy_latlng1;
    entry.lbl_shop_vaninfo1 = ui.lbl_shop_vaninfo1;
    entry.lbl_businessno1 = ui.lbl_businessno1;
    entry.lbl_end_addr1_split = ui.lbl_end_addr1_split;
    entry.lbl_end_road1_split = ui.lbl_end_road1_split;
    entry.lbl_end_xy_latlng1 = ui.lbl_end_xy_latlng1;
    entry.cp_center1 = ui.cp_center1;
    return entry;
}

ShopChoice::Controls shopControls(const Ui::Tmainf &ui)
{
    ShopChoice::Controls shop;
    shop.btn_shop1 = ui.btn_shop1;
    shop.lbl_end_xy_latlng1 = ui.lbl_end_xy_latlng1;
    shop.edt_amount1 = ui.edt_amount1;
    shop.rdo_payment1_card = ui.rdo_payment1_card;
    shop.rdo_payment1_cash = ui.rdo_payment1_cash;
    shop.edt_end_addr1_1 = ui.edt_end_addr1_1;
    shop.edt_end_addr1_2 = ui.edt_end_addr1_2;
    shop.fields = {ui.edt_shop_name1,         ui.edt_shop_code1,  ui.edt_shop_addr1,
                   ui.edt_delivery_distance1, ui.edt_shop_tel1,   ui.lbl_shop_xy_latlng1,
                   ui.lbl_center_id1,         ui.lbl_company_id1, ui.lbl_shop_addr1_split,
                   ui.lbl_shop_vaninfo1,      ui.lbl_businessno1};
    return shop;
}

AddressEntry::Controls addressControls(const Ui::Tmainf &ui)
{
    return {ui.edt_end_addr1_1,     ui.edt_end_addr1_2,    ui.btn_juso1,           ui.lbl_end_addr1_split,
            ui.lbl_end_road1_split, ui.lbl_end_xy_latlng1, ui.lbl_shop_xy_latlng1, ui.edt_delivery_distance1};
}

} // namespace

Tmainf::Tmainf(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::Tmainf>())
{
    m_ui->setupUi(this);
    Timer1.setParent(this);
    Timer1.setInterval(1000);
    VrThread1 = new ConnectTrigger(this);
    VrClock1 = new MinuteClock(this);
    AdvAlert = new AlertWindow(this);
    Select_WebPost1 = new TWebPost(this);
    Select_WebPost1->OnError = TWebPost::ignoreErrors;
    Insert_WebPost1 = new TWebPost(this);
    Insert_WebPost1->OnError = TWebPost::ignoreErrors;

    WebUpdate1 = new WebUpdate(&Network::manager(), this);
    const DeployConfig &config = DeployConfig::current();
    WebUpdate1->setControlUrl(QUrl(config.updateControlUrl));
    WebUpdate1->setPublicKey(config.updatePublicKey);
    WebUpdate1->setTlsCaFile(config.tlsCaFile);
    WebUpdate1->setProgramPath(QDir(AppPaths::programDir()).filePath(programFileName()));
    connect(WebUpdate1, &WebUpdate::status, this, &Tmainf::WebUpdate1Status);
    connect(WebUpdate1, &WebUpdate::fileProgress, this, &Tmainf::WebUpdate1FileProgress);
    // The update needs the program to end: the ordinary shut-down, nothing asked.
    connect(WebUpdate1, &WebUpdate::appDoClose, this, &QWidget::close);

    setUpCentreGauge(m_ui->cp_center1);

    m_selectQueue = new PostQueue(Select_WebPost1, this);
    m_board = new OrderBoard(m_ui->grid_master_now, m_selectQueue, this);
    connect(VrClock1, &MinuteClock::minutesChanged, m_board, &OrderBoard::VrClock1MinutesChanged);
    connect(m_ui->btn_orderedit1, &QPushButton::clicked, m_board, &OrderBoard::btn_orderedit1Click);

    m_link = new ManagerLink(
        [] {
            const SessionValues &s = session();
            return ManagerSession{s.ManagerHost, s.ManagerPort, s.CompanyGroup,
                                  s.AgentId,     s.ManagerType, s.AppClosing};
        },
        VrThread1, this);
    connect(m_link, &ManagerLink::centreLoad, this,
            [this](qint32 load) { showCentreLoad(m_ui->cp_center1, load); });
    m_statusLines = new StatusLines(m_ui->StatusBar1, this);
    // A board exchange that got no reply is silent on the board; the status line says it until the
    // board has been filled again.
    connect(m_board, &OrderBoard::exchangeFailed, this, [this](const QString &why) {
        m_statusLines->hold(
            QString::fromLatin1(kBoardCondition),
            why.isEmpty() ? QStringLiteral("주문 목록을 갱신하지 못했습니다. (응답이 끝나지 않았습니다)")
                          : QStringLiteral("주문 목록을 갱신하지 못했습니다: %1").arg(why));
    });
    connect(m_board, &OrderBoard::wholeLoadEnded, this, [this](bool filled) {
        if (filled)
            m_statusLines->over(QString::fromLatin1(kBoardCondition));
    });
    // A whole load that did not fill the board is tried again by the board; the status line says when.
    connect(m_board, &OrderBoard::wholeLoadRetryScheduled, this, [this](std::chrono::milliseconds pause) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause).count();
        m_statusLines->hold(
            QString::fromLatin1(kBoardCondition),
            QStringLiteral("주문 목록을 불러오지 못했습니다. %1초 후 다시 시도합니다.").arg(seconds));
    });
    connect(m_board, &OrderBoard::wholeLoadRecovered, this,
            [this] { showStatus(QStringLiteral("주문 목록을 불러왔습니다.")); });
    // Notices sent while the link was down never reached this desk: the whole board is read again.
    connect(m_link, &ManagerLink::reconnected, m_board, [this] { m_board->refreshQuietly(OrderKey{}); });
    // A manager notice re-reads the order it names; its failures are dropped.
    connect(m_link, &ManagerLink::orderNotice, m_board, &OrderBoard::refreshQuietly);

    const Ui::Tmainf &ui = *m_ui;
    m_orderEntry = new OrderEntry(entryControls(ui), Insert_WebPost1, m_board, m_link, AdvAlert, this);
    // A registration that cannot read its reply, or whose board refresh fails, reaches the general report.
    connect(ui.btn_save1, &QPushButton::clicked, m_orderEntry,
            [entry = m_orderEntry] { Async::start(entry->btn_save1Click()); });

    m_shopChoice = new ShopChoice(shopControls(ui), this, this);
    // The manager server hears which shop was chosen; a link already gone drops it.
    connect(m_shopChoice, &ShopChoice::shopChosen, m_link, &ManagerLink::sendShopChosen);
    m_editAction = new OrderEditAction(this, m_board, m_link, AdvAlert, this);
    connect(m_board, &OrderBoard::orderOpened, m_editAction, &OrderEditAction::open);
    m_search = new CompletedSearch({m_ui->dtp_date1, m_ui->dtp_date2, m_ui->chk_date_all2, m_ui->edt_search2,
                                    m_ui->btn_search2, m_ui->grid_master_complete},
                                   m_selectQueue, AdvAlert, this);

    connect(&Timer1, &QTimer::timeout, this, &Tmainf::Timer1Timer);
    FormCreate();

    // After FormCreate, which reads the address services' keys. The converter is asked for when an
    // answer is in: it goes when the window closes.
    const DeployConfig &deploy = DeployConfig::current();
    m_addressEntry = new AddressEntry(
        addressControls(ui), {{deploy.jusoServer, jusoApiKey}, {deploy.geocodeServer, daumMapKey}},
        [this] { return m_geoConv.get(); }, this, this);
    connect(ui.btn_juso1, &QPushButton::clicked, m_addressEntry, &AddressEntry::btn_juso1Click);
    // An order or a shop choice made while the address's coordinates are on their way would go out
    // without them: "배달입력" and "매장선택" wait for the geocoding.
    connect(m_addressEntry, &AddressEntry::geocodingChanged, m_orderEntry, &OrderEntry::setAddressPending);

    // One road to the status bar: every area says its line through the same signal.
    connect(m_orderEntry, &OrderEntry::statusMessage, this, &Tmainf::showStatus);
    // The address entry's lines are about the panel's address and its position: they stay until the
    // entry says otherwise or the panel is emptied.
    connect(m_addressEntry, &AddressEntry::statusMessage, this, [this](const QString &text) {
        m_statusLines->hold(QString::fromLatin1(kAddressCondition), text);
    });
    connect(m_orderEntry, &OrderEntry::panelCleared, this,
            [this] { m_statusLines->over(QString::fromLatin1(kAddressCondition)); });
    connect(m_shopChoice, &ShopChoice::statusMessage, this, &Tmainf::showStatus);
    connect(m_editAction, &OrderEditAction::statusMessage, this, &Tmainf::showStatus);
    connect(m_search, &CompletedSearch::statusMessage, this, &Tmainf::showStatus);

    // Guard rails: the duplicate question, the health indicators, the stale-board band, the shops' loads.
    m_guardRails =
        new GuardRails({this, m_ui->StatusBar1, m_board, m_link, m_orderEntry, m_shopChoice}, this);
    // The shops' delivery-time quotes in the shop window and beside the delivery-time choice.
    m_quoteDesk = new ShopQuoteDesk({ui.layout_time1, ui.lbl_company_id1}, m_selectQueue, m_shopChoice,
                                    m_orderEntry, this);
    // Keys, the board's filter and sort, the orders per state and the late sound.
    m_keys = new DeskKeys({this, ui.pager, ui.page1, ui.page2, ui.layout_page1, ui.band_upper1, ui.btn_juso1,
                           ui.btn_shop1, ui.btn_save1, ui.StatusBar1, ui.rdo_time_60, ui.rdo_time_90,
                           ui.rdo_time_120, ui.rdo_time_other1, ui.dtp_time_other1},
                          m_board, VrClock1, this);
    connect(m_keys, &DeskKeys::statusMessage, this, &Tmainf::showStatus);
    // After the entry has let "매장선택" go again, so a waiting F3 finds it enabled.
    connect(m_addressEntry, &AddressEntry::geocodingChanged, m_keys, &DeskKeys::setAddressPending);
    connect(m_orderEntry, &OrderEntry::panelCleared, m_keys, &DeskKeys::dropWaitingKeys);
    // An emptied panel waits for the next caller's telephone: the focus never stays on a locked control.
    connect(m_orderEntry, &OrderEntry::panelCleared, ui.edt_end_tel1,
            [tel = ui.edt_end_tel1] { tel->setFocus(Qt::OtherFocusReason); });
    // The caller card beside the order panel, and the telephone system's rings when the deployment
    // turns them on.
    auto *callColumn = new QWidget(ui.band_upper1);
    callColumn->setObjectName(QStringLiteral("pnl_call_column1"));
    auto *callLayout = new QVBoxLayout(callColumn);
    callLayout->setContentsMargins(0, 0, 0, 0);
    callLayout->setSpacing(2);
    auto *card = new CallerCard(callColumn);
    callLayout->addWidget(card, 1);
    ui.layout_upper1->insertWidget(ui.layout_upper1->indexOf(ui.pnl_entry1) + 1, callColumn);
    // The orders that need the agent, right under the caller card.
    m_attention = new AttentionDesk(callColumn, m_board, m_keys->boardView(), m_link, VrClock1, m_orderEntry,
                                    deploy.riderWaitMinutes, this);
    m_attention->table()->setMaximumWidth(card->maximumWidth());
    callLayout->addWidget(m_attention->table());
    m_callerDesk = new CallerDesk({card, this, entryControls(ui)}, m_board, m_selectQueue, m_orderEntry,
                                  m_addressEntry, this);
    connect(m_callerDesk, &CallerDesk::statusMessage, this, &Tmainf::showStatus);
    // Every call of the last minutes beside the card, so that no ring replaces the caller being served.
    auto *calls = new CallBook(this);
    calls->setExtension(deploy.callExtension);
    // The callers to call back, kept through a restart in a sealed file.
    auto *callbacks = new CallbackList(this);
    callbacks->restore(CallbackFile::load(CallbackFile::filePath(), deploy.codecPassword));
    connect(callbacks, &CallbackList::changed, this, [callbacks, password = deploy.codecPassword] {
        CallbackFile::save(CallbackFile::filePath(), callbacks->entries(), password);
    });
    connect(calls, &CallBook::missed, callbacks, &CallbackList::missed);
    // The upper band is the order panel's, the card's and the gauge's to the last pixel: the calls go
    // right under the card, beside the board, which scrolls sideways anyway.
    m_callPanel = new CallPanel(calls, callbacks, m_board, this, ui.page1);
    if (const int at = ui.layout_page1->indexOf(ui.grid_master_now); at >= 0) {
        const int stretch = ui.layout_page1->stretch(at);
        ui.layout_page1->removeWidget(ui.grid_master_now);
        auto *beside = new QHBoxLayout;
        beside->setContentsMargins(0, 0, 0, 0);
        beside->addWidget(ui.grid_master_now, 1);
        beside->addWidget(m_callPanel);
        ui.layout_page1->insertLayout(at, beside, stretch);
    }
    m_callerDesk->setCallBook(calls);
    connect(m_callPanel, &CallPanel::callerChosen, m_callerDesk, &CallerDesk::chooseCaller);
    connect(m_orderEntry, &OrderEntry::orderRegistered, calls,
            [calls, callbacks](const OrderKey &, const QString &telephone) {
                calls->orderRegistered(telephone);
                callbacks->orderRegistered(telephone);
            });
    // The panel kept against a crash, and the orders on hold in a list right beside it.
    m_drafts = new DraftKeeper({this, m_orderEntry, entryControls(ui), m_addressEntry, m_shopChoice,
                                ui.layout_upper1, ui.pnl_entry1},
                               this);
    connect(m_drafts, &DraftKeeper::statusMessage, this, &Tmainf::showStatus);
    if (deploy.callPort > 0) {
        m_callSource = new CallSource(this);
        connect(m_callSource, &CallSource::callLines, calls, &CallBook::apply);
        connect(m_callSource, &CallSource::ringing, m_callerDesk, &CallerDesk::ring);
        if (!m_callSource->listen(quint16(deploy.callPort)))
            m_statusLines->hold(
                QString::fromLatin1(kCallsCondition),
                QStringLiteral("전화 연동 포트 %1을 열 수 없어 전화가 와도 발신자가 표시되지 않습니다.")
                    .arg(deploy.callPort));
    }
}

Tmainf::~Tmainf() = default;

void Tmainf::FormCreate()
{
    // Every step of the window's creation may fail without stopping the program; the steps after a
    // failure are skipped.
    try {
        session().SignInState = QStringLiteral("0");
        VrThread1->setEnabled(false);
        daumMapKey = DeployConfig::current().daumMapKey;
        jusoApiKey = DeployConfig::current().jusoApiKey;
        m_geoConv = std::make_unique<TGeoConv>(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
        const QString version = FileVersionText(QDir(AppPaths::programDir()).filePath(programFileName()));
        setWindowTitle(windowTitle() + QStringLiteral(" (Ver:") + version + QStringLiteral(")"));
    } catch (...) {
        swallowError("FormCreate");
    }
    setFixedSize(1264, 729);
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void Tmainf::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void Tmainf::FormShow()
{
    m_ui->pager->setCurrentWidget(m_ui->page1);
    m_orderEntry->ClearOrderInput();
    // The order entry's reset runs first, then the search bar's.
    m_search->ResetSearchInput();
    // Where no window manager hands the new window the focus (a bare X server), the first activation
    // never comes; the update check then starts right after the first show instead.
    QTimer::singleShot(0, this, &Tmainf::FormActivate);
}

void Tmainf::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void Tmainf::FormActivate()
{
    // Only the first activation counts: returning from the program's own dialogs starts nothing.
    if (m_activatedOnce)
        return;
    m_activatedOnce = true;
    Async::start([](QPointer<WebUpdate> update) -> QCoro::Task<> {
        if (!update)
            co_return;
        QCoro::Task<int> check = update->doUpdate();
        co_await std::move(check);
    }(WebUpdate1));
}

void Tmainf::WebUpdate1Status(int code)
{
    switch (code) {
    case WebUpdate::NoConnection:
    case WebUpdate::NoUpdateFile:
    case WebUpdate::NoNewVersion:
        m_ui->ProgressBar1->hide();
        Timer1.start();
        break;
    case WebUpdate::NewVersion:
        m_ui->ProgressBar1->show();
        break;
    default:
        break;
    }
}

void Tmainf::WebUpdate1FileProgress(const QString &, qint64 size, qint64 position)
{
    if (size == position)
        return;
    m_ui->ProgressBar1->setMaximum(static_cast<int>(qMin<qint64>(size, INT_MAX)));
    m_ui->ProgressBar1->setValue(static_cast<int>(qMin<qint64>(position, INT_MAX)));
}

void Tmainf::Timer1Timer()
{
    Timer1.stop();
    session().SignInState = QStringLiteral("0");

    // The sign-in window is modal over the main window and goes when it closes. Its end is taken up by a
    // connection rather than an awaited signal, so a main window destroyed meanwhile leaves nothing waiting.
    auto *login = new Tloginf(this);
    login->setAttribute(Qt::WA_DeleteOnClose);
    connect(login, &QDialog::finished, this, [this] { Async::start(signedIn()); });
    login->open();
}

QCoro::Task<> Tmainf::signedIn()
{
    if (session().SignInState != QLatin1String("1")) {
        close();
        co_return;
    }
    // What the last run kept of the agent's typing is offered back before anything else is typed.
    Async::start(m_drafts->restoreAfterSignIn());
    // The new version of an update has proved itself; the previous program file can go.
    WebUpdate::confirmSignedIn(WebUpdate1->programPath());
    QPointer<Tmainf> self(this);
    // No error trap here: an error of the first board load reaches the general error report, and the
    // clock then stays off while the manager link is already on its way. A first load that brings no
    // rows is tried again by the board until one fills it.
    m_link->start();
    QCoro::Task<> firstLoad = m_board->RefreshOrderBoard(QString(), QString(), QString());
    co_await std::move(firstLoad);
    if (!self)
        co_return;
    VrClock1->setActive(true);
}

void Tmainf::showStatus(const QString &text)
{
    m_statusLines->pass(text);
}

void Tmainf::closeEvent(QCloseEvent *event)
{
    FormCloseQuery();
    event->accept();
}

void Tmainf::FormCloseQuery()
{
    session().AppClosing = true;
    m_drafts->windowClosing();
    m_geoConv.reset();
    VrThread1->setEnabled(false);
    m_link->stop();
    m_board->stopWholeLoadRetry();
}
