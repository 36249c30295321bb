#include "CallPanel.h"

#include "CallBook.h"
#include "common/Telephone.h"
#include "orders/OrderBoard.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

CallPanel::CallPanel(CallBook *book, OrderBoard *board, QWidget *shortcutHost, QWidget *parent)
    : QFrame(parent), m_book(book), m_board(board), m_view(new QTableView(this))
{
    setObjectName(QStringLiteral("pnl_calls1"));
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::NoFocus);
    const QString key = QKeySequence(kFocusKey).toString(QKeySequence::NativeText);
    auto *title = new QLabel(QStringLiteral("통화 목록 (%1)").arg(key), this);
    title->setBuddy(m_view);
    m_view->setObjectName(QStringLiteral("grd_calls1"));
    m_view->setAccessibleName(QStringLiteral("통화 목록"));
    m_view->setToolTip(
        QStringLiteral("%1: 통화 목록으로 이동, Enter 또는 두 번 클릭: 발신자 보기, Esc: 돌아가기").arg(key));
    m_view->setModel(book);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(title);
    layout->addWidget(m_view);
    setMinimumWidth(260);

    connect(m_view, &QAbstractItemView::doubleClicked, this, &CallPanel::choose);
    // The agent's place in the panel stays on the same number when the rows change under it.
    connect(book, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const QModelIndex current = m_view->currentIndex();
        m_currentDigits = current.isValid() ? current.data(CallBook::DigitsRole).toString() : QString();
    });
    connect(book, &QAbstractItemModel::modelReset, this, &CallPanel::followBook);

    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        m_book->tick();
        if (m_book->rowCount() == 0)
            m_tick.stop();
    });
    m_boardChanged.setSingleShot(true);
    m_boardChanged.setInterval(kBoardFollowMs);
    connect(&m_boardChanged, &QTimer::timeout, this, &CallPanel::countOrders);
    if (StringGrid *grid = board ? board->grid() : nullptr) {
        const auto follow = [this] {
            if (m_book->rowCount() > 0 && !m_boardChanged.isActive())
                m_boardChanged.start();
        };
        StringGridModel *model = grid->gridModel();
        connect(model, &QAbstractItemModel::modelReset, this, follow);
        connect(model, &QAbstractItemModel::dataChanged, this, follow);
        connect(model, &QAbstractItemModel::rowsInserted, this, follow);
        connect(model, &QAbstractItemModel::rowsRemoved, this, follow);
    }
    if (shortcutHost) {
        auto *focusKey = new QShortcut(QKeySequence(kFocusKey), shortcutHost);
        focusKey->setContext(Qt::WindowShortcut);
        connect(focusKey, &QShortcut::activated, this, &CallPanel::enter);
    }
}

void CallPanel::followBook()
{
    if (m_book->rowCount() > 0 && !m_tick.isActive())
        m_tick.start();
    if (!m_currentDigits.isEmpty()) {
        const int row = int(m_book->numbers().indexOf(m_currentDigits));
        if (row >= 0)
            m_view->setCurrentIndex(m_book->index(row, 0));
    }
    if (!m_boardChanged.isActive())
        m_boardChanged.start();
}

void CallPanel::countOrders()
{
    QHash<QString, int> counts;
    const QStringList numbers = m_book->numbers();
    StringGrid *grid = m_board ? m_board->grid() : nullptr;
    if (grid && !numbers.isEmpty()) {
        for (const QString &digits : numbers)
            counts.insert(digits, 0);
        const StringGridModel *model = grid->gridModel();
        for (int row = 1; row < model->gridRowCount(); ++row) {
            const QByteArrayView tel = model->cellUtf8(OrderBoard::ColCustomerTel, row);
            if (tel.isEmpty())
                continue;
            const auto it = counts.find(TelephoneDigits(QString::fromUtf8(tel)));
            if (it != counts.end())
                ++*it;
        }
        erase_if(counts, [](const auto &entry) { return entry.value() == 0; });
    }
    m_book->setInProgress(counts);
}

void CallPanel::enter()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus != m_view)
        m_focusBefore = focus;
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->setFocus(Qt::ShortcutFocusReason);
    if (!m_view->currentIndex().isValid() && m_book->rowCount() > 0)
        m_view->setCurrentIndex(m_book->index(0, 0));
}

void CallPanel::leave()
{
    m_view->setFocusPolicy(Qt::NoFocus);
    if (m_focusBefore)
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    else
        m_view->clearFocus();
}

void CallPanel::choose(const QModelIndex &index)
{
    if (index.isValid())
        emit callerChosen(index.data(CallBook::DigitsRole).toString());
}

bool CallPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            leave();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            choose(m_view->currentIndex());
            return true;
        }
    }
    if (watched == m_view && event->type() == QEvent::FocusOut)
        m_view->setFocusPolicy(Qt::NoFocus);
    return QFrame::eventFilter(watched, event);
}
