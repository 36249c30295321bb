#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

// The update site's control file "desk_agent.inf", read and checked without the network: the part of the
// self-update that takes outside bytes apart, kept pure so that it can be fuzzed.
//
// The control file is an INI text whose [update] section holds version (a.b.c.d), file (a URL relative
// to the control file), size (bytes), sha256 (lower-case hex) and signature: Base64 of an Ed25519
// signature over "desk_agent.inf\n" + version + "\n" + file + "\n" + size + "\n" + sha256 + "\n".
namespace UpdateControl {

// What a control file offers.
struct Offer
{
    QString version;
    QString file;
    qint64 size = 0;
    QString sha256;
};

// A well-formed control file: its offer, the text its signature covers and the signature's 64 bytes.
// Nothing is verified yet.
struct Contents
{
    Offer offer;
    QByteArray signedText;
    QByteArray signature;
};

// Reads the [update] section; nothing, with the reason in `why`, when the text is not a well-formed
// control file (not plain text, a line that is no setting, a setting missing, empty or given twice, a
// malformed version, size, hash or signature).
std::optional<Contents> read(const QByteArray &text, QString *why);

// "a.b.c.d", each part one to five digits and at most 65535.
std::optional<std::array<quint32, 4>> parseVersion(const QString &text);

// Base64 and nothing else, blanks around it aside.
std::optional<QByteArray> strictBase64(const QString &text);

// Whether `signature` is the Ed25519 signature of `message` by the raw 32-byte `publicKey`.
bool verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

} // namespace UpdateControl
