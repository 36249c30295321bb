/*
 * Turns the raw bytes of a control file into a checked Contents and supplies the tests its caller
 * needs next. read() first collects the five settings of the [update] section, then checks their
 * form with parseVersion, isLowerHex and strictBase64 and rebuilds the text the signature covers.
 * It does not verify that signature: the caller passes signedText and signature to verifyEd25519
 * with its public key before acting on the offer. Nothing is kept between calls.
 */
#include "UpdateControl.h"

#include <QList>
#include <QStringList>

#include <openssl/evp.h>

#include <memory>

namespace {

// The name signed into every control file, so a signature made for another program's file does not
// pass for ours.
constexpr char kControlName[] = "desk_agent.inf";

struct MdCtxFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};

// Upper-case digits are refused because the download's hash is later compared as text with a
// lower-case hex string.
bool isLowerHex(const QString &text, qsizetype length)
{
    if (text.size() != length)
        return false;
    for (QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

} // namespace

namespace UpdateControl {

std::optional<QByteArray> strictBase64(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Checked before toLatin1(), which cannot carry characters beyond Latin-1 unchanged.
    for (QChar c : trimmed)
        if (c.unicode() > 127)
            return std::nullopt;
    auto decoded =
        QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Empty text decodes to empty bytes and not to a failure, so callers must check the length
    // themselves: 32 for a key, 64 for a signature.
    return decoded.decoded;
}

bool verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    // The key call below is told to read 32 bytes whatever the array holds, so a shorter key must
    // not get that far.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()), 32));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a
    // separate digest for it.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // The call can also return 0 or a negative value on failure, so the result is compared with 1
    // and not used as a truth value.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.constData()),
                            static_cast<size_t>(message.size())) == 1;
}

std::optional<std::array<quint32, 4>> parseVersion(const QString &text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<quint32, 4> version{};
    for (int i = 0; i < 4; ++i) {
        const QString &part = parts[i];
        // split() keeps empty parts, so "1..2.3" has four and is stopped here. Five digits cannot
        // overflow toUInt(), but 65536 still fits them and needs the range check below.
        if (part.isEmpty() || part.size() > 5)
            return std::nullopt;
        for (QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        version[static_cast<size_t>(i)] = part.toUInt();
        if (version[static_cast<size_t>(i)] > 65535)
            return std::nullopt;
    }
    return version;
}

std::optional<Contents> read(const QByteArray &text, QString *why)
{
    if (text.trimmed().isEmpty()) {
        *why = QStringLiteral("the control file is empty");
        return std::nullopt;
    }
    // With plain ASCII guaranteed here, the Latin-1 conversions further down lose nothing and the
    // signed text gets back the very bytes of the file.
    for (char c : text)
        if (static_cast<unsigned char>(c) > 127 || c == '\0') {
            *why = QStringLiteral("the control file is not plain text");
            return std::nullopt;
        }
    // Names are compared without regard to case, as INI readers do; a key given twice makes the file
    // malformed rather than leaving it to the reader which one counts.
    const QStringList keys = {QStringLiteral("version"), QStringLiteral("file"), QStringLiteral("size"),
                              QStringLiteral("sha256"), QStringLiteral("signature")};
    // Both lists run parallel to `keys`; the fixed indexes used after the loop (0 version, 1 file,
    // 2 size, 3 sha256, 4 signature) depend on that order.
    QStringList values(keys.size());
    QList<bool> seen(keys.size(), false);
    bool inUpdate = false;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        // `seen` is not reset at a section header, so a second [update] section cannot give a key
        // again either.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            inUpdate = line.mid(1, line.size() - 2).trimmed().compare(u"update", Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Comes before the section test, so a malformed line in a foreign section also rejects the
        // whole file. "=x" fails too, as its name is empty.
        if (eq <= 0) {
            *why = QStringLiteral("the control file has a line that is no setting");
            return std::nullopt;
        }
        if (!inUpdate)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        const qsizetype index = keys.indexOf(key);
        if (index < 0)
            continue;
        if (seen[index]) {
            *why = QStringLiteral("the control file names %1 twice").arg(key);
            return std::nullopt;
        }
        seen[index] = true;
        // Split at the first '=' only, so the '=' padding that ends a Base64 signature stays in
        // the value.
        values[index] = line.mid(eq + 1).trimmed();
    }
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (!seen[i] || values[i].isEmpty()) {
            *why = QStringLiteral("the control file lacks %1").arg(keys[i]);
            return std::nullopt;
        }

    Contents contents;
    Offer &offer = contents.offer;
    offer.version = values[0];
    offer.file = values[1];
    offer.sha256 = values[3];
    // Twelve digits stay far below the qint64 limit, and the digit test rules out signs. Zero
    // passes here; the caller sets the bounds.
    bool sizeOk = values[2].size() <= 12;
    for (QChar c : values[2])
        sizeOk = sizeOk && c >= u'0' && c <= u'9';
    offer.size = sizeOk ? values[2].toLongLong() : -1;
    if (!parseVersion(offer.version) || offer.size < 0 || !isLowerHex(offer.sha256, 64)) {
        *why = QStringLiteral("the control file has a malformed version, size or hash");
        return std::nullopt;
    }
    const std::optional<QByteArray> decoded = strictBase64(values[4]);
    if (!decoded || decoded->size() != 64) {
        *why = QStringLiteral("the control file's signature is malformed");
        return std::nullopt;
    }
    contents.signature = *decoded;
    // The size goes in as it was written and not as the parsed number: "0100" is signed as "0100",
    // although offer.size is 100.
    contents.signedText = QByteArray(kControlName) + '\n' + offer.version.toLatin1() + '\n' +
                          offer.file.toLatin1() + '\n' + values[2].toLatin1() + '\n' +
                          offer.sha256.toLatin1() + '\n';
    return contents;
}

} // namespace UpdateControl
