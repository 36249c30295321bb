/*
 * Resolves the program's folder: the override when one is set, else the folder of the running
 * executable.
 */
#include "AppPaths.h"

#include <QCoreApplication>

namespace {
QString &overrideDir()
{
    static QString dir;
    return dir;
}
} // namespace

QString AppPaths::programDir()
{
    return overrideDir().isEmpty() ? QCoreApplication::applicationDirPath() : overrideDir();
}

void AppPaths::setProgramDirForTesting(const QString &dir)
{
    overrideDir() = dir;
}
