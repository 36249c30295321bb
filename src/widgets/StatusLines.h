#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <vector>

class QStatusBar;

// The lines of the main window's status bar, the one road every area's line takes. A line about a
// condition (the board could not be refreshed, the address has no position) names that condition and
// stays until the condition is over; any other line (a success, a notice) goes by itself after
// kPassingMs. The newest line shows; when it goes, the newest line whose condition still holds shows again.
class StatusLines : public QObject
{
    Q_OBJECT
public:
    // Long enough to be read after a glance back from the customer, short enough not to be taken for
    // what happened on the next call.
    static constexpr int kPassingMs = 10'000;

    explicit StatusLines(QStatusBar *bar, QObject *parent = nullptr);

    // A line that goes after kPassingMs, or sooner when the next passing line replaces it.
    void pass(const QString &text);
    // A line about `condition`: it replaces the condition's earlier line and stays until over(condition).
    // An empty text ends the condition, as over() does.
    void hold(const QString &condition, const QString &text);
    void over(const QString &condition);

    QString shown() const;
    bool holds(const QString &condition) const;
    // The time left to the passing line, -1 without one; elapsePassing() ends it now.
    int passingRemaining() const;
    void elapsePassing();

private:
    struct Line
    {
        QString condition; // empty: the passing line
        QString text;
    };
    void show();

    QPointer<QStatusBar> m_bar;
    // Oldest first; the passing line, when there is one, is among them.
    std::vector<Line> m_lines;
    QTimer m_passing;
};
