#include "HealthIndicator.h"

#include "platform/AppClock.h"

#include <QEvent>

namespace {

QString colourOf(ExchangeWatch::Health health)
{
    switch (health) {
    case ExchangeWatch::Health::Good:
        return QStringLiteral("rgb(0, 128, 0)");
    case ExchangeWatch::Health::Trouble:
        return QStringLiteral("rgb(204, 102, 0)");
    case ExchangeWatch::Health::Down:
        return QStringLiteral("rgb(192, 0, 0)");
    case ExchangeWatch::Health::Unknown:
        break;
    }
    return QStringLiteral("rgb(128, 128, 128)");
}

} // namespace

HealthIndicator::HealthIndicator(const QString &name, QWidget *parent) : QLabel(parent), m_name(name)
{
    setAccessibleName(name);
    setContentsMargins(6, 0, 6, 0);
    showState();
}

QString HealthIndicator::stateWord(Health health)
{
    switch (health) {
    case Health::Good:
        return QStringLiteral("정상");
    case Health::Trouble:
        return QStringLiteral("불안정");
    case Health::Down:
        return QStringLiteral("끊김");
    case Health::Unknown:
        break;
    }
    return QStringLiteral("확인 전");
}

void HealthIndicator::setHealth(Health health, const QString &what, const QString &why)
{
    if (health == Health::Good) {
        // Every good exchange passes here: only the moment is kept; the look changes with the state.
        m_lastGood = AppClock::now();
        m_failure.clear();
    } else {
        m_failure = what.isEmpty() ? why : what + QStringLiteral(": ") + why;
    }
    if (health != m_health) {
        m_health = health;
        showState();
    }
}

void HealthIndicator::showState()
{
    // The state is in the text too, not in the colour alone.
    setText(QStringLiteral("<span style=\"color:%1\">●</span> %2 %3")
                .arg(colourOf(m_health), m_name.toHtmlEscaped(), stateWord(m_health)));
    setAccessibleDescription(stateWord(m_health));
    setToolTip(toolTipText());
}

QString HealthIndicator::toolTipText() const
{
    QString text = m_name + QStringLiteral(": ") + stateWord(m_health);
    text += QStringLiteral("\n마지막 정상 교환: ") +
            (m_lastGood.isValid() ? m_lastGood.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("없음"));
    if (m_health != Health::Good && !m_failure.isEmpty())
        text += QStringLiteral("\n실패: ") + m_failure;
    return text;
}

bool HealthIndicator::event(QEvent *event)
{
    // The tooltip is made when it is asked for, so an exchange costs no text building.
    if (event->type() == QEvent::ToolTip)
        setToolTip(toolTipText());
    return QLabel::event(event);
}
