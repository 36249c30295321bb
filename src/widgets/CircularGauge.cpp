/*
 * Draws a ring gauge with a text in its middle, and sets up the centre-status use of it. Two
 * values are kept apart: the target last set and the value now painted. Setting a position changes
 * the target and starts the animation, whose steps move the painted value and ask for a repaint;
 * the arc and the number in the text both follow the painted value. Positions are clamped to the
 * range in force when they are set.
 */
#include "CircularGauge.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMillisecondsPerFactor = 100;
constexpr double kStartAngle = 90.0; // twelve o'clock, in QPainter's counter-clockwise degrees
} // namespace

CircularGauge::CircularGauge(QWidget *parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shown = value.toDouble();
        update();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CircularGauge::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    // A maximum below the minimum is raised to it, because std::clamp needs ordered bounds: 50 and
    // 10 become 50 to 50.
    m_maximum = std::max(minimum, maximum);
    // Stopped first, or a running move would go on painting towards a target of the old range.
    m_animation->stop();
    m_position = clamped(m_position);
    m_shown = m_position;
    update();
}

void CircularGauge::setStep(int step)
{
    m_step = std::max(step, 0);
    update();
}

void CircularGauge::setAnimationFactor(int factor)
{
    m_animationFactor = std::max(factor, 0);
}

int CircularGauge::position() const
{
    return m_position;
}

void CircularGauge::setPosition(int position)
{
    position = clamped(position);
    // Only a ring at rest has nothing to do; the same target set during a move starts the
    // animation afresh from where the ring stands.
    if (position == m_position && m_animation->state() != QAbstractAnimation::Running)
        return;
    m_position = position;
    m_animation->stop();
    if (m_animationFactor == 0 || !isVisible()) {
        // Nobody watches a hidden gauge move; it simply stands at its new place when shown.
        m_shown = position;
        update();
        return;
    }
    // Starting from the painted value keeps an interrupted move from jumping. The default factor
    // of 5 takes 5 * 100 = 500 ms.
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(static_cast<double>(position));
    m_animation->setDuration(m_animationFactor * kMillisecondsPerFactor);
    m_animation->start();
}

QString CircularGauge::digitFormat() const
{
    return m_digitFormat;
}

void CircularGauge::setDigitFormat(const QString &format)
{
    m_digitFormat = format;
    update();
}

QString CircularGauge::displayText() const
{
    // Quoted text is a literal; outside quotes "%d" stands for the value and "%%" for a percent sign.
    const QString number = QString::number(std::lround(m_shown));
    QString text;
    bool quoted = false;
    // With 12.6 painted, "%d%%" outside quotes gives 13%. A percent sign that starts neither pair
    // is copied as it stands.
    for (qsizetype i = 0; i < m_digitFormat.size(); ++i) {
        const QChar c = m_digitFormat.at(i);
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && c == u'%' && i + 1 < m_digitFormat.size() && m_digitFormat.at(i + 1) == u'd') {
            text += number;
            ++i;
        } else if (!quoted && c == u'%' && i + 1 < m_digitFormat.size() && m_digitFormat.at(i + 1) == u'%') {
            text += u'%';
            ++i;
        } else {
            text += c;
        }
    }
    return text;
}

QSize CircularGauge::sizeHint() const
{
    return {120, 120};
}

QSize CircularGauge::minimumSizeHint() const
{
    return {40, 40};
}

void CircularGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const int side = std::min(width(), height());
    const double ringWidth = std::max(4.0, side * 0.12);
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    // The pen is centred on this outline, so half its width and one pixel more come off each side
    // to keep the stroke inside the square: at 120 pixels, 14.4 / 2 + 1 = 8.2.
    const QRectF ring =
        square.adjusted(ringWidth / 2 + 1, ringWidth / 2 + 1, -ringWidth / 2 - 1, -ringWidth / 2 - 1);

    const double span = m_maximum - m_minimum;
    // An empty range counts as 0, which avoids the division by zero.
    const double fraction = span > 0 ? std::clamp((m_shown - m_minimum) / span, 0.0, 1.0) : 0.0;

    painter.setPen(QPen(palette().color(QPalette::Midlight), ringWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(ring);
    if (fraction > 0) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), ringWidth, Qt::SolidLine, Qt::FlatCap));
        // Angles are in sixteenths of a degree and a negative span runs clockwise: 15 of 60 is
        // -0.25 * 360 * 16 = -1440, from twelve o'clock to three.
        painter.drawArc(ring, static_cast<int>(kStartAngle * 16), static_cast<int>(-fraction * 360.0 * 16));
    }

    // Step marks across the ring, one every `step` from the minimum.
    if (m_step > 0 && span > 0) {
        painter.setPen(QPen(palette().color(QPalette::Dark), 1.5));
        const QPointF centre = ring.center();
        const double outer = ring.width() / 2 + ringWidth / 2;
        const double inner = ring.width() / 2 - ringWidth / 2;
        // The maximum gets no mark, as it would fall on the minimum's: 0 to 60 by 12 marks 0, 12,
        // 24, 36 and 48.
        for (int value = m_minimum; value < m_maximum; value += m_step) {
            const double angle = (kStartAngle - (value - m_minimum) / span * 360.0) * M_PI / 180.0;
            // The sine is negated because y grows downwards on the widget.
            const QPointF direction(std::cos(angle), -std::sin(angle));
            painter.drawLine(centre + direction * inner, centre + direction * outer);
        }
    }

    QFont font = this->font();
    font.setBold(true);
    font.setPixelSize(std::max(8, static_cast<int>(side * 0.16)));
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(ring, Qt::AlignCenter, displayText());
}

int CircularGauge::clamped(int value) const
{
    return std::clamp(value, m_minimum, m_maximum);
}

QString centreLoadFormat(qint32 load)
{
    // The limits belong to the milder word: 40 is still "지연" and 10 still "원활".
    if (load > 40)
        return QStringLiteral("\"나쁨\"");
    if (load > 10)
        return QStringLiteral("\"지연\"");
    return QStringLiteral("\"원활\"");
}

void setUpCentreGauge(CircularGauge *gauge)
{
    gauge->setRange(0, 60);
    gauge->setStep(12);
    gauge->setAnimationFactor(5);
    showCentreLoad(gauge, 0);
}

void showCentreLoad(CircularGauge *gauge, qint32 load)
{
    // The position is clamped but the word is chosen from the load itself. The word changes at
    // once, while a visible ring is still moving.
    gauge->setPosition(load);
    gauge->setDigitFormat(centreLoadFormat(load));
}
