/*
 * Passes error texts to one replaceable sink, or to qWarning while none is set.
 */
#include "ErrorReport.h"

#include "DeskError.h"

#include <QDebug>

namespace {
ErrorReport::Sink &currentSink()
{
    static ErrorReport::Sink sink;
    return sink;
}
} // namespace

void ErrorReport::report(const QString &text)
{
    if (currentSink())
        currentSink()(text);
    else
        qWarning().noquote() << "error:" << text;
}

QString ErrorReport::textOf(const std::exception_ptr &error)
{
    try {
        // Rethrowing recovers the type; DeskError must be caught before its base std::exception.
        // `error` must not be null.
        std::rethrow_exception(error);
    } catch (const DeskError &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

ErrorReport::Sink ErrorReport::setSink(Sink sink)
{
    // Returns the previous sink, so a caller can restore it.
    return std::exchange(currentSink(), std::move(sink));
}
