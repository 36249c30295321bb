#include "Codec.h"

#include "common/DeployConfig.h"
#include "common/DeskError.h"
#include "platform/AnsiText.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int kBlockSize = 16;
// Settings values are identifiers and addresses; anything far longer is not ours.
constexpr qsizetype kMaxCipherText = 64 * 1024;

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

QByteArray sha256(const QByteArray &data)
{
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()),
                   reinterpret_cast<unsigned char *>(digest.data()), &length, EVP_sha256(), nullptr) != 1)
        return {};
    digest.resize(length);
    return digest;
}

// One pass of AES-256-ECB with PKCS#7 padding; no value when OpenSSL refuses (for decryption: a bad
// last block, which is how a wrong key shows most of the time).
std::optional<QByteArray> runCipher(const QByteArray &key, const QByteArray &input, bool encrypt)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, k, nullptr, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    QByteArray out(input.size() + kBlockSize, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char *>(input.constData()),
                         static_cast<int>(input.size())) != 1)
        return std::nullopt;
    if (EVP_CipherFinal_ex(ctx.get(), o + written, &last) != 1) {
        OPENSSL_cleanse(out.data(), static_cast<size_t>(out.size()));
        return std::nullopt;
    }
    out.resize(written + last);
    return out;
}

// Settings values are identifiers, host names and port numbers: no control characters. Refusing them
// on both sides also keeps a wrong key, whose output is noise, from passing for a value.
bool hasControlCharacter(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

} // namespace

Codec::Codec(const QString &password)
{
    if (!password.isEmpty()) {
        QByteArray utf8 = password.toUtf8();
        m_key = sha256(utf8);
        OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
    }
}

Codec::~Codec()
{
    if (!m_key.isEmpty())
        OPENSSL_cleanse(m_key.data(), static_cast<size_t>(m_key.size()));
}

Codec Codec::fromDeployment()
{
    return Codec(DeployConfig::current().codecPassword);
}

QString Codec::encryptText(const QString &plain) const
{
    // Without a password the key would be the hash of nothing, which anyone can compute.
    if (m_key.size() != 32)
        throw DeskError(QStringLiteral("The settings codec has no password."));
    if (plain.isEmpty())
        return {};
    if (hasControlCharacter(plain))
        throw DeskError(QStringLiteral("The text holds a control character and is not stored."));
    QByteArray bytes = toAnsi(plain);
    if (fromAnsi(bytes) != plain) {
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
        throw DeskError(QStringLiteral("The text cannot be stored in the settings file's code page."));
    }
    const std::optional<QByteArray> cipher = runCipher(m_key, bytes, true);
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    if (!cipher)
        throw DeskError(QStringLiteral("The settings codec failed to encrypt."));
    return QString::fromLatin1(cipher->toBase64());
}

std::optional<QString> Codec::decryptText(const QString &cipher) const
{
    if (m_key.size() != 32)
        return std::nullopt;
    const QString trimmed = cipher.trimmed();
    if (trimmed.isEmpty())
        return QString();
    if (trimmed.size() > kMaxCipherText)
        return std::nullopt;
    for (QChar c : trimmed)
        if (c.unicode() > 127)
            return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() % kBlockSize != 0)
        return std::nullopt;
    std::optional<QByteArray> plain = runCipher(m_key, decoded.decoded, false);
    if (!plain)
        return std::nullopt;
    QString text = fromAnsi(*plain);
    // A wrong key that happens to end in valid padding gives noise: bytes that are no CP949 text come
    // back with "?" for what could not be read and then do not convert back to the same bytes.
    const bool clean = toAnsi(text) == *plain && !hasControlCharacter(text);
    OPENSSL_cleanse(plain->data(), static_cast<size_t>(plain->size()));
    if (!clean)
        return std::nullopt;
    return text;
}

std::optional<QByteArray> Codec::encryptBytes(const QByteArray &plain) const
{
    if (m_key.size() != 32)
        return std::nullopt;
    return runCipher(m_key, plain, true);
}

std::optional<QByteArray> Codec::decryptBytes(const QByteArray &cipher) const
{
    if (m_key.size() != 32 || cipher.isEmpty() || cipher.size() % kBlockSize != 0)
        return std::nullopt;
    return runCipher(m_key, cipher, false);
}
