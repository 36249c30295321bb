/*
 * Returns the local system time unless a source is set; setting an empty function restores it.
 */
#include "AppClock.h"

namespace {
std::function<QDateTime()> &source()
{
    static std::function<QDateTime()> s;
    return s;
}
} // namespace

QDateTime AppClock::now()
{
    return source() ? source()() : QDateTime::currentDateTime();
}

void AppClock::setSourceForTesting(std::function<QDateTime()> s)
{
    source() = std::move(s);
}
