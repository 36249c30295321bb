#include "DraftKeeper.h"

#include "common/Async.h"
#include "common/DeployConfig.h"
#include "common/DialogEnd.h"
#include "geo/AddressEntry.h"
#include "geo/ShopChoice.h"
#include "orders/HeldOrders.h"
#include "platform/AppClock.h"
#include "widgets/MoneyEdit.h"

#include <QBoxLayout>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableView>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <utility>

namespace {

const QString kHeldTitle = QStringLiteral("보류 중인 주문");

// The attempt's keeper once the window's keeper is gone.
QCoro::Task<> nothingToKeep()
{
    co_return;
}

} // namespace

DraftKeeper::DraftKeeper(const Parts &parts, QObject *parent) : QObject(parent), m_p(parts)
{
    // One worker, so the writes reach the disk in the order they were made.
    m_worker.setMaxThreadCount(1);
    m_timer.setSingleShot(true);
    // A coarse timer may fire early, and "once a second" is the promise to the disk.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kWriteDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &DraftKeeper::writeNow);

    m_held = new HeldOrders(this);
    m_box = new QGroupBox(kHeldTitle, m_p.window);
    m_box->setObjectName(QStringLiteral("grp_held1"));
    m_box->setAccessibleName(kHeldTitle);
    m_view = new QTableView(m_box);
    m_view->setObjectName(QStringLiteral("grid_held1"));
    m_view->setAccessibleName(kHeldTitle);
    m_view->setToolTip(QStringLiteral("F9 보류, Shift+F9 또는 두 번 클릭으로 불러오기"));
    m_view->setModel(m_held);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setSectionResizeMode(HeldOrders::TelephoneColumn,
                                                     QHeaderView::ResizeToContents);
    m_view->horizontalHeader()->setSectionResizeMode(HeldOrders::AddressColumn, QHeaderView::Stretch);
    m_view->horizontalHeader()->setSectionResizeMode(HeldOrders::HeldAtColumn, QHeaderView::ResizeToContents);
    auto *boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(4, 4, 4, 4);
    boxLayout->addWidget(m_view);
    // The band is the panel's, the caller card's and the gauge's: the list takes room only while it
    // holds an order.
    m_box->setFixedWidth(190);
    m_box->setVisible(false);
    const auto showWhenHolding = [this] {
        m_box->setVisible(m_held->rowCount() > 0);
    };
    connect(m_held, &QAbstractItemModel::rowsInserted, m_box, showWhenHolding);
    connect(m_held, &QAbstractItemModel::rowsRemoved, m_box, showWhenHolding);
    connect(m_held, &QAbstractItemModel::modelReset, m_box, showWhenHolding);
    if (m_p.layout) {
        const int at = m_p.beside ? m_p.layout->indexOf(m_p.beside) : -1;
        m_p.layout->insertWidget(at + 1, m_box);
    }
    connect(m_view, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { Async::start(bringBack(index.row())); });

    if (m_p.window) {
        auto *hold = new QShortcut(QKeySequence(Qt::Key_F9), m_p.window);
        connect(hold, &QShortcut::activated, this, [this] {
            if (panelInView())
                holdPanel();
        });
        auto *back = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F9), m_p.window);
        connect(back, &QShortcut::activated, this, [this] {
            if (!panelInView() || m_held->rowCount() == 0)
                return;
            const QModelIndex chosen = m_view->currentIndex();
            Async::start(bringBack(chosen.isValid() ? chosen.row() : 0));
        });
    }

    // Every change of the panel schedules a copy; the labels change with a box or at the end of a
    // geocoding or a shop choice.
    const OrderEntry::Controls &c = m_p.panel;
    for (QLineEdit *edit :
         {c.edt_end_addr1_1, c.edt_end_addr1_2, c.edt_end_tel1, c.edt_shop_name1, c.edt_shop_code1,
          c.edt_shop_addr1, c.edt_shop_tel1, static_cast<QLineEdit *>(c.edt_delivery_distance1),
          static_cast<QLineEdit *>(c.edt_amount1), c.edt_memo1})
        if (edit)
            connect(edit, &QLineEdit::textChanged, this, &DraftKeeper::changed);
    for (QRadioButton *option : {c.rdo_time_60, c.rdo_time_90, c.rdo_time_120, c.rdo_time_other1,
                                 c.rdo_payment1_cash, c.rdo_payment1_card, c.rdo_payment1_advance})
        if (option)
            connect(option, &QRadioButton::toggled, this, &DraftKeeper::changed);
    if (c.dtp_time_other1)
        connect(c.dtp_time_other1, &QDateTimeEdit::dateTimeChanged, this, &DraftKeeper::changed);
    if (m_p.address)
        connect(m_p.address, &AddressEntry::geocodingChanged, this, &DraftKeeper::changed);
    if (m_p.shop)
        connect(m_p.shop, &ShopChoice::shopChosen, this, &DraftKeeper::changed);
    if (m_p.entry) {
        const QPointer<DraftKeeper> keeper(this);
        m_p.entry->setAttemptKeeper([keeper](std::optional<OrderEntry::Attempt> attempt) {
            return keeper ? keeper->keepAttempt(std::move(attempt)) : nothingToKeep();
        });
    }
    // An emptied panel (registered, "입력취소") leaves the file at once: a registered order must not come
    // back after a crash in the next second.
    if (m_p.entry)
        connect(m_p.entry, &OrderEntry::panelCleared, this, [this] {
            if (m_keeping)
                writeNow();
        });
}

DraftKeeper::~DraftKeeper()
{
    m_worker.waitForDone();
}

void DraftKeeper::windowClosing()
{
    if (m_keeping && m_timer.isActive())
        writeNow();
}

bool DraftKeeper::panelInView() const
{
    return m_p.panel.btn_save1 && m_p.panel.btn_save1->isVisible();
}

KeptDrafts DraftKeeper::current() const
{
    KeptDrafts kept;
    PanelDraft panel = PanelDraft::read(m_p.panel);
    // A registration holds the choices and the picker disabled; the copy keeps them as they will be.
    if (m_p.entry && m_p.entry->isSaving()) {
        panel.pickerEnabled = m_p.entry->enabledUnlocked(m_p.panel.dtp_time_other1);
        panel.cardEnabled = m_p.entry->enabledUnlocked(m_p.panel.rdo_payment1_card);
    }
    if (!panel.isEmpty())
        kept.panel = std::move(panel);
    kept.held = m_held->orders();
    kept.attempt = m_attempt;
    return kept;
}

void DraftKeeper::changed()
{
    if (m_keeping && !m_timer.isActive())
        m_timer.start();
}

void DraftKeeper::writeNow()
{
    m_timer.stop();
    if (!m_keeping)
        return;
    KeptDrafts kept = current();
    if (m_written && *m_written == kept)
        return;
    m_written = kept;
    ++m_writesStarted;
    // The copy is taken here; turning it into cipher text and onto the disk is the worker's.
    m_lastWrite = QtConcurrent::run(&m_worker, [kept = std::move(kept), path = DraftFile::filePath(),
                                                password = DeployConfig::current().codecPassword] {
        return DraftFile::save(path, kept, password);
    });
    m_lastWrite.then(this, [this](bool saved) {
        if (saved == !m_writeFailed)
            return;
        m_writeFailed = !saved;
        emit statusMessage(saved ? QString()
                                 : QStringLiteral("작성 중인 주문을 파일에 보관하지 못했습니다. 프로그램이 "
                                                  "멈추면 입력한 내용이 사라질 수 있습니다."));
    });
}

QCoro::Task<bool> DraftKeeper::ask(QString title, QString text, QString yes, QString no)
{
    QPointer<QMessageBox> box = new QMessageBox(m_p.window);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(title);
    box->setAccessibleName(title);
    box->setText(text);
    QPushButton *accept = box->addButton(yes, QMessageBox::AcceptRole);
    accept->setObjectName(QStringLiteral("btn_draft_yes"));
    QPushButton *reject = box->addButton(no, QMessageBox::RejectRole);
    reject->setObjectName(QStringLiteral("btn_draft_no"));
    box->setDefaultButton(accept);
    box->setEscapeButton(reject);
    m_question = box;
    box->open();
    co_await DialogEnd{box.data()};
    const bool yesChosen = box && box->clickedButton() == accept;
    if (box)
        box->deleteLater();
    co_return yesChosen;
}

QCoro::Task<> DraftKeeper::keepAttempt(std::optional<OrderEntry::Attempt> attempt)
{
    m_attempt = std::move(attempt);
    if (!m_keeping)
        co_return;
    writeNow();
    // The same state may be on its way already; either way the last write holds it.
    QFuture<bool> written = m_lastWrite;
    if (!written.isFinished())
        co_await std::move(written);
}

QCoro::Task<> DraftKeeper::restoreAfterSignIn()
{
    if (m_keeping)
        co_return;
    const QPointer<DraftKeeper> self(this);
    const QString path = DraftFile::filePath();
    QFuture<DraftFile::Loaded> reading =
        QtConcurrent::run(&m_worker, [path, password = DeployConfig::current().codecPassword] {
            return DraftFile::load(path, password);
        });
    const DraftFile::Loaded loaded = co_await std::move(reading);
    if (!self)
        co_return;
    KeptDrafts kept = loaded.drafts;
    // A registration whose outcome the last run did not learn comes back with its panel, unasked, and is
    // settled at once: whether that order goes again is the service's answer, not the agent's.
    if (kept.attempt && m_p.entry) {
        m_attempt = kept.attempt;
        if (kept.panel && PanelDraft::read(m_p.panel).isEmpty()) {
            kept.panel->apply(m_p.panel);
            kept.panel.reset();
        }
        m_p.entry->adoptKeptAttempt(*kept.attempt);
        Async::start(m_p.entry->settleKeptAttempt());
    }
    if (kept.panel || !kept.held.empty()) {
        QString text = QStringLiteral("작성 중이던 주문이 있습니다. 되살릴까요?");
        if (!kept.held.empty())
            text += QStringLiteral("\n(보류 중인 주문 %1건 포함)").arg(kept.held.size());
        QCoro::Task<bool> asking =
            ask(QStringLiteral("주문 되살리기"), text, QStringLiteral("되살리기"), QStringLiteral("버리기"));
        const bool restore = co_await std::move(asking);
        if (!self)
            co_return;
        if (restore) {
            std::vector<HeldOrder> held = kept.held;
            if (kept.panel) {
                // A panel typed meanwhile (a ring filled the telephone) is not overwritten: the one
                // kept goes on hold instead, when there is room.
                if (PanelDraft::read(m_p.panel).isEmpty())
                    kept.panel->apply(m_p.panel);
                else if (held.size() < size_t(HeldOrders::kMaxHeld))
                    held.insert(held.begin(), HeldOrder{*kept.panel, AppClock::now()});
            }
            m_held->setOrders(std::move(held));
            emit statusMessage(QStringLiteral("작성 중이던 주문을 되살렸습니다."));
        }
    }
    // Whatever was read, kept or dropped, the file says from now on what the desk holds.
    m_keeping = true;
    if (loaded.state == DraftFile::State::Kept || loaded.state == DraftFile::State::Nothing)
        m_written = loaded.state == DraftFile::State::Nothing ? KeptDrafts{} : loaded.drafts;
    writeNow();
}

void DraftKeeper::holdPanel()
{
    if (!m_p.entry || m_question)
        return;
    if (m_p.entry->isSaving()) {
        emit statusMessage(QStringLiteral("보류하지 않았습니다: 주문을 등록하는 중입니다."));
        return;
    }
    if (m_p.entry->isAddressPending()) {
        emit statusMessage(
            QStringLiteral("보류하지 않았습니다: 주소의 좌표를 찾는 중입니다. 끝난 뒤 다시 누르세요."));
        return;
    }
    PanelDraft panel = PanelDraft::read(m_p.panel);
    if (panel.isEmpty()) {
        emit statusMessage(QStringLiteral("보류할 주문이 없습니다: 입력창이 비어 있습니다."));
        return;
    }
    if (m_held->isFull()) {
        emit statusMessage(QStringLiteral("보류하지 않았습니다: 보류 중인 주문이 이미 %1건입니다. 하나를 "
                                          "불러와 처리한 뒤 다시 누르세요.")
                               .arg(HeldOrders::kMaxHeld));
        return;
    }
    const QString tail = panel.telephoneTail();
    m_held->hold({std::move(panel), AppClock::now()});
    m_view->setCurrentIndex(m_held->index(0, 0));
    // Emptying the panel writes the file with the order in the list.
    m_p.entry->ClearOrderInput();
    emit statusMessage(tail.isEmpty() ? QStringLiteral("주문을 보류했습니다.")
                                      : QStringLiteral("주문을 보류했습니다: 전화 끝자리 %1").arg(tail));
}

QCoro::Task<> DraftKeeper::bringBack(int row)
{
    if (!m_p.entry || m_question || row < 0 || row >= m_held->rowCount())
        co_return;
    const QPointer<DraftKeeper> self(this);
    if (m_p.entry->isSaving()) {
        emit statusMessage(QStringLiteral("보류한 주문을 불러오지 않았습니다: 주문을 등록하는 중입니다."));
        co_return;
    }
    if (m_p.entry->isAddressPending()) {
        emit statusMessage(QStringLiteral(
            "보류한 주문을 불러오지 않았습니다: 주소의 좌표를 찾는 중입니다. 끝난 뒤 다시 누르세요."));
        co_return;
    }
    const HeldOrder wanted = m_held->orders()[size_t(row)];
    if (!PanelDraft::read(m_p.panel).isEmpty()) {
        QCoro::Task<bool> asking =
            ask(QStringLiteral("보류한 주문 불러오기"),
                QStringLiteral(
                    "입력 중인 주문이 있습니다. 입력 중인 주문을 보류하고 보류한 주문(전화 끝자리 %1)을 "
                    "불러올까요?")
                    .arg(wanted.panel.telephoneTail()),
                QStringLiteral("바꾸기"), QStringLiteral("취소"));
        const bool swap = co_await std::move(asking);
        if (!self || !swap)
            co_return;
    }
    // The list or the panel may have moved while the question was open; the order asked for is found again.
    const auto &orders = m_held->orders();
    const auto it = std::find(orders.begin(), orders.end(), wanted);
    if (it == orders.end() || !m_p.entry || m_p.entry->isSaving() || m_p.entry->isAddressPending())
        co_return;
    const int at = int(it - orders.begin());
    PanelDraft panel = PanelDraft::read(m_p.panel);
    HeldOrder back =
        panel.isEmpty() ? m_held->take(at) : m_held->swap(at, {std::move(panel), AppClock::now()});
    back.panel.apply(m_p.panel);
    writeNow();
    if (m_p.panel.edt_end_tel1)
        m_p.panel.edt_end_tel1->setFocus(Qt::OtherFocusReason);
    emit statusMessage(QStringLiteral("보류한 주문을 불러왔습니다."));
}
