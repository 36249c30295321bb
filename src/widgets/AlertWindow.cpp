/*
 * Plays a queue of short messages through one window. showAlert starts the display timer for the
 * first message; when it runs out, the fade timer lowers the opacity tick by tick, and at zero
 * finishMessage drops that message and either calls showAlert for the next or hides the window and
 * emits finished. The close button joins this path at finishMessage. A message added while the
 * window is hidden waits until showAlert is called.
 */
#include "AlertWindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kFullOpacity = 255;
} // namespace

AlertWindow::AlertWindow(QWidget *owner)
    : QFrame(owner,
             Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_text(new QLabel(this)), m_position(new QLabel(this)), m_close(new QToolButton(this))
{
    // The agent is usually typing on the telephone when an alert comes up; the alert must not steal
    // the keystrokes. A tool-tip window is one that no platform activates (the tray balloon is one too),
    // and it floats above the other windows.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(255, 255, 225));
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);

    m_text->setTextFormat(Qt::RichText);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(false);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    m_text->setFocusPolicy(Qt::NoFocus);

    m_position->setFocusPolicy(Qt::NoFocus);
    m_position->hide();

    m_close->setText(QStringLiteral("×"));
    m_close->setToolTip(QStringLiteral("닫 기"));
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    connect(m_close, &QToolButton::clicked, this, &AlertWindow::finishMessage);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_position);
    top->addStretch();
    top->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 12);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(top);
    layout->addWidget(m_text);

    m_displayTimer.setSingleShot(true);
    m_displayTimer.setTimerType(Qt::PreciseTimer);
    m_fadeTimer.setTimerType(Qt::PreciseTimer);
    // The interval is read when the display time ends, so a later setFadeTime still counts. The
    // floor of 1 ms keeps a zero from firing on every pass of the event loop.
    connect(&m_displayTimer, &QTimer::timeout, this, [this] { m_fadeTimer.start(std::max(m_fadeTime, 1)); });
    connect(&m_fadeTimer, &QTimer::timeout, this, &AlertWindow::fadeStepTimeout);
}

void AlertWindow::addMessage(const QString &text)
{
    m_messages.append(text);
    if (isVisible())
        refresh();
}

void AlertWindow::showAlert()
{
    if (m_messages.isEmpty())
        return;
    m_fadeTimer.stop();
    m_opacity = kFullOpacity;
    setWindowOpacity(1.0);
    refresh();
    if (!isVisible())
        show();
    // refresh() places the window just when it is already visible, so the first showing needs this
    // call.
    placeOnScreen();
    raise();
    m_displayTimer.start(m_displayTime);
}

QString AlertWindow::shownText() const
{
    return m_text->text();
}

QString AlertWindow::positionText() const
{
    return m_position->isHidden() ? QString() : m_position->text();
}

QString AlertWindow::closeHint() const
{
    return m_close->toolTip();
}

void AlertWindow::refresh()
{
    m_text->setText(m_messages.isEmpty() ? QString() : m_messages.first());
    const bool several = m_messages.size() > 1;
    // The first figure stays 1 because a shown message leaves the queue: three messages read "1 of
    // 3", then "1 of 2", then no count.
    m_position->setText(several ? QString::asprintf("%d of %d", 1, int(m_messages.size())) : QString());
    m_position->setVisible(several);
    adjustSize();
    if (isVisible())
        placeOnScreen();
}

void AlertWindow::fadeStepTimeout()
{
    // The step is at least 1, or the opacity would never reach 0 and the message would stay up.
    // From 255 in steps of 2 it takes 128 ticks, about 1.3 seconds at 10 ms each.
    m_opacity = std::max(0, m_opacity - std::max(m_fadeStep, 1));
    setWindowOpacity(m_opacity / double(kFullOpacity));
    if (m_opacity == 0) {
        m_fadeTimer.stop();
        finishMessage();
    }
}

void AlertWindow::finishMessage()
{
    // The close button can lead here during the display or the fade, so both timers stop before
    // the queue changes.
    m_displayTimer.stop();
    m_fadeTimer.stop();
    if (!m_messages.isEmpty())
        m_messages.removeFirst();
    if (!m_messages.isEmpty()) {
        showAlert();
        return;
    }
    hide();
    m_text->clear();
    m_opacity = kFullOpacity;
    setWindowOpacity(1.0);
    // Emitted last, with the queue empty and the opacity restored, so a slot may queue a message
    // and show it at once.
    emit finished();
}

void AlertWindow::placeOnScreen()
{
    QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}
