#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The version block the build puts into the program file (see version_block.cpp.in): a marker, then the
// four version numbers as little-endian 16-bit values. Assembled from pieces so that a test's own
// program file holds no complete marker.
inline QByteArray versionBlock(const QString &version)
{
    QByteArray block = QByteArray("DSKVERSION");
    block += QByteArray("BLOCK");
    block.append('\0');
    for (const QString &part : version.split(u'.')) {
        const uint n = part.toUInt();
        block.append(char(n & 0xff));
        block.append(char(n >> 8));
    }
    return block;
}

// A program file that, when started, leaves a note beside itself saying which build ran, and carries a
// version block after its last command.
inline QByteArray fakeProgram(const QString &version, const QByteArray &build)
{
    return "#!/bin/sh\necho " + build + " > \"$(dirname \"$0\")/started\"\nexit 0\n" + versionBlock(version) +
           '\n';
}
