#pragma once

#include <QString>
#include <stdexcept>

// An error the program raises with a text meant for the agent (the general error report shows it).
class DeskError : public std::runtime_error
{
public:
    explicit DeskError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};
