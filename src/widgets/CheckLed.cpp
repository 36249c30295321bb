/*
 * Draws a checkable button as a shaded lamp with a caption. QAbstractButton keeps the checked
 * state and does the toggling; the code here supplies the size, the clickable area and the
 * painting, all scaled from the font height.
 */
#include "CheckLed.h"

#include <QPainter>
#include <QRadialGradient>
#include <QStyleOption>

namespace {
constexpr int kGap = 6;
} // namespace

CheckLed::CheckLed(QWidget *parent) : CheckLed(QString(), parent) {}

CheckLed::CheckLed(const QString &caption, QWidget *parent) : QAbstractButton(parent)
{
    // Without this a click would leave isChecked() false and the lamp unlit. It also makes the
    // Enter filter in ButtonKeys pass this button by.
    setCheckable(true);
    setText(caption);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CheckLed::setOnColor(const QColor &colour)
{
    m_onColor = colour;
    update();
}

void CheckLed::setOffColor(const QColor &colour)
{
    m_offColor = colour;
    update();
}

int CheckLed::ledSize() const
{
    return fontMetrics().height();
}

QSize CheckLed::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int captionWidth = text().isEmpty() ? 0 : kGap + metrics.horizontalAdvance(text());
    // Must agree with the offsets in paintEvent. With a font height of 16 and a caption 40 wide
    // this gives 66 by 22: the caption starts at 2 + 16 + 6 = 24 and ends at 64.
    return {ledSize() + captionWidth + 4, metrics.height() + 6};
}

bool CheckLed::hitButton(const QPoint &pos) const
{
    // The caption is part of the switch, as with a check box.
    return rect().contains(pos);
}

void CheckLed::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int led = ledSize();
    const QRectF lamp(2, (height() - led) / 2.0, led, led);
    const QColor base = isChecked() ? m_onColor : m_offColor;
    // The bright spot sits up and left of the lamp's centre, which makes it look round. A disabled
    // lamp keeps its centre colour and gets a darker rim.
    QRadialGradient shine(lamp.center() - QPointF(led / 5.0, led / 5.0), led / 1.5);
    shine.setColorAt(0, isChecked() ? base.lighter(170) : base.lighter(130));
    shine.setColorAt(1, isEnabled() ? base : base.darker(150));
    painter.setBrush(shine);
    painter.setPen(QPen(palette().color(QPalette::Dark), 1));
    painter.drawEllipse(lamp);

    const QRect caption(static_cast<int>(lamp.right()) + kGap, 0, width(), height());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, text());

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = caption.adjusted(-2, 2, 0, -2).intersected(rect());
        focus.rect.setWidth(fontMetrics().horizontalAdvance(text()) + 4);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
