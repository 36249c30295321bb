/*
 * Seals content behind a clear header line and opens it again, with a state telling why a file
 * could not be read. The opening undoes the sealing in reverse and settles the version before it
 * decrypts, so a newer file is reported as Newer whatever the password.
 */
#include "SealedFile.h"

#include "Codec.h"

#include <QCryptographicHash>

#include <openssl/crypto.h>

namespace {

constexpr qsizetype kDigestSize = 32;

} // namespace

void SealedFile::wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

std::optional<QByteArray> SealedFile::seal(QByteArrayView magic, int version, const QByteArray &content,
                                           const Codec &codec)
{
    QByteArray plain = QCryptographicHash::hash(content, QCryptographicHash::Sha256) + content;
    const std::optional<QByteArray> cipher = codec.encryptBytes(plain);
    // Wiped before the result is tested, so the failure path leaves no clear text either.
    wipe(plain);
    if (!cipher)
        return std::nullopt;
    return magic.toByteArray() + QByteArray::number(version) + '\n' + *cipher;
}

SealedFile::Opened SealedFile::open(QByteArrayView magic, int version, const QByteArray &bytes,
                                    const Codec &codec)
{
    const qsizetype lineEnd = bytes.indexOf('\n');
    if (!bytes.startsWith(magic) || lineEnd < 0)
        return {};
    bool isNumber = false;
    const int found = bytes.mid(magic.size(), lineEnd - magic.size()).toInt(&isNumber);
    if (!isNumber || found < 1)
        return {};
    if (found > version)
        return {State::Newer, found, {}};
    std::optional<QByteArray> plain = codec.decryptBytes(bytes.mid(lineEnd + 1));
    if (!plain)
        return {State::DoesNotDecrypt, found, {}};
    // A plain text of 10 bytes gives an empty view here, since sliced may not start past the end;
    // the size test then rejects it before first(32) is reached.
    const QByteArrayView content = QByteArrayView(*plain).sliced(qMin<qsizetype>(kDigestSize, plain->size()));
    if (plain->size() < kDigestSize || QByteArrayView(*plain).first(kDigestSize) !=
                                           QCryptographicHash::hash(content, QCryptographicHash::Sha256)) {
        wipe(*plain);
        return {State::DoesNotDecrypt, found, {}};
    }
    // The content is copied out before the decrypted buffer is wiped.
    Opened opened{State::Opened, found, content.toByteArray()};
    wipe(*plain);
    return opened;
}
