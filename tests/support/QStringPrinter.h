#pragma once

#include <QString>

#include <ostream>

// Readable failure messages for compared texts: GoogleTest finds this through the argument's type.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
