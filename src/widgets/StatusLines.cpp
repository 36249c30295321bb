/*
 * Keeps the status bar's lines in one list, oldest first, and shows the last of them. Passing
 * lines and held lines share the list, told apart by an empty condition. Each change edits the
 * list first and then calls show(), which brings the bar in step with it.
 */
#include "StatusLines.h"

#include <QStatusBar>

#include <algorithm>

StatusLines::StatusLines(QStatusBar *bar, QObject *parent) : QObject(parent), m_bar(bar)
{
    m_passing.setSingleShot(true);
    m_passing.setTimerType(Qt::PreciseTimer);
    m_passing.setInterval(kPassingMs);
    connect(&m_passing, &QTimer::timeout, this, &StatusLines::elapsePassing);
}

void StatusLines::pass(const QString &text)
{
    // At most one passing line is ever in the list, so a single timer is enough for it.
    std::erase_if(m_lines, [](const Line &l) { return l.condition.isEmpty(); });
    if (text.isEmpty()) {
        m_passing.stop();
    } else {
        m_lines.push_back({QString(), text});
        m_passing.start();
    }
    show();
}

void StatusLines::hold(const QString &condition, const QString &text)
{
    if (condition.isEmpty()) {
        pass(text);
        return;
    }
    // A line held anew moves to the end: after holding A, B and then A again, A shows, and B
    // returns once A is over.
    std::erase_if(m_lines, [&condition](const Line &l) { return l.condition == condition; });
    if (!text.isEmpty())
        m_lines.push_back({condition, text});
    show();
}

void StatusLines::over(const QString &condition)
{
    hold(condition, QString());
}

QString StatusLines::shown() const
{
    return m_lines.empty() ? QString() : m_lines.back().text;
}

bool StatusLines::holds(const QString &condition) const
{
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&condition](const Line &l) { return l.condition == condition; });
}

int StatusLines::passingRemaining() const
{
    return m_passing.isActive() ? m_passing.remainingTime() : -1;
}

void StatusLines::elapsePassing()
{
    pass(QString());
}

void StatusLines::show()
{
    if (!m_bar)
        return;
    const QString text = shown();
    if (text.isEmpty())
        m_bar->clearMessage();
    else
        m_bar->showMessage(text);
}
