#pragma once

#include <QString>

// The settings file "desk_agent.ini" beside the program: the manager server's address and the
// identifier of the last agent who signed in, each encrypted with the settings codec. Only the
// identifier is ever read back, to pre-fill the sign-in window. The agent's password is never stored.
namespace LoginSettings {

QString fileName();
// The file in AppPaths::programDir().
QString filePath();

// The identifier of the last successful sign-in, decrypted. The empty text on a first start and on any
// failure (file unreadable, value that does not decrypt): the pre-fill then just leaves the box empty.
QString readAgentId();

// Writes [NETWORK] IP, [NETWORK] PORT and [USER] ID, in this order, keeping whatever else the file
// holds. The values are encrypted identifier first, then host, then port; when the codec fails, the
// identifier's value and every value not yet encrypted are written empty and the writing goes on.
// The file is replaced as a whole through a temporary file, so it is either the old one or the new
// one. False when it could not be read or written; the sign-in goes on regardless.
bool write(const QString &agentId, const QString &managerHost, const QString &managerPort);

} // namespace LoginSettings
