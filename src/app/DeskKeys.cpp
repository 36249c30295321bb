#include "DeskKeys.h"

#include "LateSound.h"
#include "board/BoardView.h"
#include "board/OrderBoard.h"
#include "platform/DeskPrefs.h"
#include "platform/MinuteClock.h"
#include "widgets/ButtonKeys.h"

#include <QBoxLayout>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

#include <functional>

namespace {

// The button's caption stays the design's; its tooltip names the key. `whenDisabled` hears a press the
// button could not take.
void bindKey(QWidget *window, QPushButton *button, Qt::Key key, std::function<void()> whenDisabled = {})
{
    if (!button)
        return;
    const QKeySequence sequence(key);
    button->setToolTip(QStringLiteral("%1 (%2)").arg(button->text().simplified(),
                                                     sequence.toString(QKeySequence::NativeText)));
    auto *shortcut = new QShortcut(sequence, window);
    QObject::connect(shortcut, &QShortcut::activated, button, [button, whenDisabled] {
        // The first page's buttons, only while it is in view and the button could be clicked.
        if (!button->isVisible())
            return;
        if (button->isEnabled())
            button->click();
        else if (whenDisabled)
            whenDisabled();
    });
}

// A delivery time by its key, wherever the focus is on the first page: the agent goes on typing where
// it was (the amount, the memo). A reservation needs its moment, so its key moves on to the picker.
void bindChoice(QWidget *window, QRadioButton *choice, const QKeySequence &sequence, QWidget *focusAfter)
{
    if (!choice)
        return;
    choice->setToolTip(
        QStringLiteral("%1 (%2)").arg(choice->text(), sequence.toString(QKeySequence::NativeText)));
    auto *shortcut = new QShortcut(sequence, window);
    QObject::connect(shortcut, &QShortcut::activated, choice, [choice, focusAfter] {
        // Not while the panel is held for a registration, nor from the second page.
        if (!choice->isEnabled() || !choice->isVisible())
            return;
        choice->click();
        if (focusAfter && focusAfter->isEnabled())
            focusAfter->setFocus(Qt::ShortcutFocusReason);
    });
}

} // namespace

DeskKeys::DeskKeys(const Controls &controls, OrderBoard *board, MinuteClock *clock, QObject *parent)
    : QObject(parent), m_c(controls)
{
    installEnterPressesButtons();
    QWidget *window = m_c.window;

    bindKey(window, m_c.btn_juso1, Qt::Key_F2);
    // F3 pressed while the address's coordinates are on their way is kept until they are in: the shop
    // list needs them, and a key that did nothing would have to be pressed again.
    bindKey(window, m_c.btn_shop1, Qt::Key_F3, [this] {
        if (m_addressPending)
            m_shopKeyWaiting = true;
    });
    bindKey(window, m_c.btn_save1, Qt::Key_F8);
    bindChoice(window, m_c.rdo_time_60, QKeySequence(Qt::ALT | Qt::Key_1), nullptr);
    bindChoice(window, m_c.rdo_time_90, QKeySequence(Qt::ALT | Qt::Key_2), nullptr);
    bindChoice(window, m_c.rdo_time_120, QKeySequence(Qt::ALT | Qt::Key_3), nullptr);
    bindChoice(window, m_c.rdo_time_other1, QKeySequence(Qt::ALT | Qt::Key_4), m_c.dtp_time_other1);

    m_view = new BoardView(board, m_c.page1, this);
    // Right under the entry band, so whatever else sits directly above the board stays between the two.
    if (m_c.page1Layout) {
        const int band = m_c.upperBand ? m_c.page1Layout->indexOf(m_c.upperBand) : -1;
        m_c.page1Layout->insertWidget(band + 1, m_view->filterBar());
    }

    const auto page = [this](QWidget *which) {
        if (m_c.pager && which)
            m_c.pager->setCurrentWidget(which);
    };
    auto *find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), window);
    connect(find, &QShortcut::activated, this, [this, page] {
        page(m_c.page1);
        m_view->filterLine()->setFocus(Qt::ShortcutFocusReason);
        m_view->filterLine()->selectAll();
    });
    auto *first = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_1), window);
    connect(first, &QShortcut::activated, this, [page, this] { page(m_c.page1); });
    auto *second = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_2), window);
    connect(second, &QShortcut::activated, this, [page, this] { page(m_c.page2); });
    if (m_c.pager) {
        m_c.pager->setTabToolTip(m_c.pager->indexOf(m_c.page1), QStringLiteral("Ctrl+1"));
        m_c.pager->setTabToolTip(m_c.pager->indexOf(m_c.page2), QStringLiteral("Ctrl+2"));
    }

    m_sound = new LateSound(this);
    m_view->setSoundHook([sound = m_sound] { sound->play(); });
    // The late pass runs in a turn of its own after the minute pass's first share: on a large board the
    // two together would hold the window past a frame.
    if (clock)
        connect(clock, &MinuteClock::minutesChanged, m_view, &BoardView::minutePassed, Qt::QueuedConnection);

    if (m_c.statusBar) {
        m_counts = new QLabel(m_c.statusBar);
        m_counts->setObjectName(QStringLiteral("lbl_board_counts1"));
        m_counts->setAccessibleName(QStringLiteral("상태별 주문 수"));
        m_mute = new QToolButton(m_c.statusBar);
        m_mute->setObjectName(QStringLiteral("btn_mute1"));
        m_mute->setCheckable(true);
        m_mute->setAccessibleName(QStringLiteral("늦음 알림 소리 끄기"));
        m_mute->setToolTip(QStringLiteral("늦은 주문 알림 소리 끄기/켜기"));
        // Left of whatever else the status bar shows at its right edge.
        m_c.statusBar->insertPermanentWidget(0, m_counts);
        m_c.statusBar->insertPermanentWidget(1, m_mute);
        connect(m_view, &BoardView::countsChanged, m_counts, &QLabel::setText);
        m_counts->setText(BoardView::countsText(m_view->counts()));
        connect(m_mute, &QToolButton::toggled, this, [this](bool muted) {
            setMuted(muted);
            if (!DeskPrefs::setFlag(QString::fromLatin1(kMutedPref), muted))
                emit statusMessage(
                    QStringLiteral("소리 설정을 저장하지 못했습니다. 다음 시작 때는 이전 설정입니다."));
        });
    }
    const bool muted = DeskPrefs::flag(QString::fromLatin1(kMutedPref), false);
    if (m_mute) {
        const QSignalBlocker quiet(m_mute);
        m_mute->setChecked(muted);
    }
    setMuted(muted);
}

void DeskKeys::setAddressPending(bool pending)
{
    m_addressPending = pending;
    if (pending || !m_shopKeyWaiting)
        return;
    m_shopKeyWaiting = false;
    if (m_c.btn_shop1 && m_c.btn_shop1->isEnabled() && m_c.btn_shop1->isVisible())
        m_c.btn_shop1->click();
}

void DeskKeys::dropWaitingKeys()
{
    m_shopKeyWaiting = false;
}

void DeskKeys::setMuted(bool muted)
{
    m_view->setMuted(muted);
    if (m_mute)
        m_mute->setText(muted ? QStringLiteral("소리 꺼짐") : QStringLiteral("소리 켜짐"));
}
