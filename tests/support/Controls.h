#pragma once

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <source_location>
#include <stdexcept>
#include <string>

// What a test needs and did not find: a window's control, a window, a dialog. The test ends there with a
// failure that names it and the line that asked, instead of going on to use a null pointer: GoogleTest
// reports the exception as the test's failure and still runs the fixture's TearDown. Helpers that return
// a pointer, and so cannot ASSERT, use these; a helper passes its caller's location on.
struct MissingInTest : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

template <typename T>
T *required(T *found, const std::string &what, std::source_location where = std::source_location::current())
{
    if (!found) {
        ADD_FAILURE_AT(where.file_name(), int(where.line())) << "missing: " << what;
        throw MissingInTest("missing: " + what);
    }
    return found;
}

// The control of `parent` with this object name.
template <typename W>
W *requireChild(const QObject *parent, const char *name,
                std::source_location where = std::source_location::current())
{
    return required(parent ? parent->findChild<W *>(QString::fromLatin1(name)) : nullptr,
                    std::string(parent ? "the control " : "the window holding the control ") + name, where);
}
