/*
 * Checks that Codec turns text into Base64 cipher text and back, and that it refuses bad input
 * instead of returning altered text. The round-trip cases also pass through referenceDecrypt(),
 * which uses OpenSSL directly, so a change of format shared by both directions of Codec still
 * fails. Damaged cipher text must give std::nullopt without an exception, while text that cannot
 * be encrypted must raise DeskError.
 */
#include "session/Codec.h"
#include "common/DeskError.h"
#include "platform/AnsiText.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <optional>

namespace {

const QString kPassword = QStringLiteral("d3sk!Pass0");

// The settings file's format, decrypted without the codec: AES-256-ECB under the SHA-256 of the
// password's UTF-8 bytes, PKCS#7 padding, Base64 outside. Files written by earlier builds depend on it.
std::optional<QByteArray> referenceDecrypt(const QString &password, const QString &base64)
{
    const QByteArray utf8 = password.toUtf8();
    unsigned char key[32];
    unsigned int keyLength = 0;
    if (EVP_Digest(utf8.constData(), size_t(utf8.size()), key, &keyLength, EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    const QByteArray cipher = QByteArray::fromBase64(base64.toLatin1());
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // One spare block, since OpenSSL may write up to a block more than the input length during an
    // update.
    QByteArray out(cipher.size() + 16, '\0');
    int n = 0;
    int last = 0;
    // The && chain stops at the first failing step. The final call checks the padding, so a wrong
    // key or a partial block normally ends here as false. ECB takes no IV, hence the nullptr.
    const bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr) == 1 &&
                    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                                      reinterpret_cast<const unsigned char *>(cipher.constData()),
                                      int(cipher.size())) == 1 &&
                    EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    // Cuts off the spare room and the padding. For "agent01" the update holds its single block
    // back and gives n = 0, then the final call gives last = 7.
    out.resize(n + last);
    return out;
}

struct RoundTripCase
{
    const char *name;
    QString plain;
};

class CodecRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

TEST_P(CodecRoundTrip, DecryptsWhatItEncrypted)
{
    const RoundTripCase &c = GetParam();
    const Codec writer(kPassword);
    const QString cipher = writer.encryptText(c.plain);

    const auto decoded =
        QByteArray::fromBase64Encoding(cipher.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(decoded) << "cipher text is not Base64: " << cipher.toStdString();
    EXPECT_EQ(decoded.decoded.size() % 16, 0);
    EXPECT_GT(decoded.decoded.size(), toAnsi(c.plain).size()); // PKCS#7 always adds at least one byte
    EXPECT_FALSE(cipher.contains(c.plain));

    EXPECT_EQ(writer.decryptText(cipher), std::optional<QString>(c.plain));
    // A codec made afresh with the same password, as the next start of the program makes one.
    const Codec reader(kPassword);
    EXPECT_EQ(reader.decryptText(cipher), std::optional<QString>(c.plain));
    // The stored bytes are the plain text in the ANSI code page.
    EXPECT_EQ(referenceDecrypt(kPassword, cipher), std::optional<QByteArray>(toAnsi(c.plain)));
}

// The lengths matter around the block size. The 16 ASCII letters and the eight Hangul syllables,
// two bytes each in CP949, both fill a block exactly, so padding adds a whole block and the cipher
// has 32 bytes. Forty times "상담원" is 240 bytes, again whole blocks, and gives 256.
INSTANTIATE_TEST_SUITE_P(
    Texts, CodecRoundTrip,
    ::testing::Values(RoundTripCase{"AsciiId", QStringLiteral("agent01")},
                      RoundTripCase{"HangulId", QStringLiteral("상담원김철수")},
                      RoundTripCase{"HangulAndAscii", QStringLiteral("서울센터_agent 7")},
                      RoundTripCase{"Host", QStringLiteral("192.168.10.25")},
                      RoundTripCase{"Port", QStringLiteral("7001")},
                      RoundTripCase{"ExactlyOneBlock", QStringLiteral("abcdefghijklmnop")},
                      RoundTripCase{"HangulFillingOneBlock", QStringLiteral("가나다라마바사아")},
                      RoundTripCase{"ManyBlocks", QStringLiteral("상담원").repeated(40)}),
    [](const auto &info) { return std::string(info.param.name); });

// Padding alone would turn empty text into a 16-byte block, so Codec has to treat it apart.
// Decrypting gives an optional that holds an empty string, which differs from the std::nullopt of
// a failure.
TEST(Codec, EmptyTextStaysEmpty)
{
    const Codec codec(kPassword);
    EXPECT_EQ(codec.encryptText(QString()), QString());
    EXPECT_EQ(codec.decryptText(QString()), std::optional<QString>(QString()));
}

TEST(Codec, PasswordsGiveDifferentCipherTexts)
{
    const QString plain = QStringLiteral("agent01");
    EXPECT_NE(Codec(kPassword).encryptText(plain), Codec(kPassword + u'x').encryptText(plain));
}

struct BadCipherCase
{
    const char *name;
    // Makes the text to decrypt from a good cipher text of a two-block identifier.
    QString (*make)(const QString &good);
};

class CodecRejects : public ::testing::TestWithParam<BadCipherCase>
{
};

TEST_P(CodecRejects, CipherTextThatDoesNotDecrypt)
{
    // 17 bytes in CP949: six for the Hangul and eleven for the rest. Padded they make two blocks,
    // 32 bytes, or 44 Base64 characters; the cases below rely on these sizes.
    const QString good = Codec(kPassword).encryptText(QStringLiteral("상담원_agent_2024"));
    const QString bad = GetParam().make(good);
    ASSERT_NE(bad, good);
    std::optional<QString> result;
    EXPECT_NO_THROW(result = Codec(kPassword).decryptText(bad));
    EXPECT_EQ(result, std::nullopt) << "decrypted to " << result.value_or(QString()).toStdString();
}

QString flipLastByte(const QString &good)
{
    QByteArray bytes = QByteArray::fromBase64(good.toLatin1());
    // XOR with a non-zero value changes the byte whatever it was. ECB decrypts blocks separately,
    // so the damage garbles just the last block, the one with the padding.
    bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x5a);
    return QString::fromLatin1(bytes.toBase64());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CodecRejects,
    ::testing::Values(
        BadCipherCase{"OtherPassword",
                      [](const QString &) {
                          return Codec(QStringLiteral("otherpass1")).encryptText(u"상담원_agent_2024"_qs);
                      }},
        BadCipherCase{"TamperedLastBlock", flipLastByte},
        BadCipherCase{"TruncatedBase64",
                      [](const QString &good) {
                          // 40 characters remain, which decode to 30 bytes, not a multiple of 16.
                          return good.left(good.size() - 4);
                      }},
        BadCipherCase{"OneBlockDropped",
                      [](const QString &good) {
                          // A whole block, so its length passes. It decrypts to "상담원_agent_202",
                          // whose last byte is '2', 0x32, while PKCS#7 padding bytes run from 1 to
                          // 16.
                          return QString::fromLatin1(
                              QByteArray::fromBase64(good.toLatin1()).left(16).toBase64());
                      }},
        BadCipherCase{"NotWholeBlocks",
                      [](const QString &good) {
                          return QString::fromLatin1(
                              QByteArray::fromBase64(good.toLatin1()).left(15).toBase64());
                      }},
        BadCipherCase{"NotBase64",
                      [](const QString &) {
                          return QStringLiteral("this is not base64!");
                      }},
        BadCipherCase{"HangulInsteadOfBase64",
                      [](const QString &) {
                          return QStringLiteral("상담원");
                      }},
        BadCipherCase{"PlainIdentifier",
                      [](const QString &) {
                          // All seven characters are in the Base64 alphabet, so looking at
                          // characters is not enough: their 42 bits make five bytes, less than one
                          // block.
                          return QStringLiteral("agent01");
                      }},
        BadCipherCase{"BlocksSwapped",
                      [](const QString &good) {
                          const QByteArray b = QByteArray::fromBase64(good.toLatin1());
                          // The block ending in '2' comes last now, so the padding is wrong
                          // although the length is still 32.
                          return QString::fromLatin1(QByteArray(b.mid(16, 16) + b.left(16)).toBase64());
                      }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Codec, NoPasswordDecryptsNothing)
{
    const QString cipher = Codec(kPassword).encryptText(QStringLiteral("agent01"));
    EXPECT_EQ(Codec(QString()).decryptText(cipher), std::nullopt);
}

struct EncryptFailureCase
{
    const char *name;
    QString password;
    QString plain;
    bool representable; // whether CP949 holds every character of the text
};

class CodecRefuses : public ::testing::TestWithParam<EncryptFailureCase>
{
};

TEST_P(CodecRefuses, ToEncrypt)
{
    const EncryptFailureCase &c = GetParam();
    // A tab survives the code page, so that case proves a refusal for another reason than a lossy
    // conversion.
    EXPECT_EQ(ansiRoundTrip(c.plain) == c.plain, c.representable) << "the case does not test what it says";
    EXPECT_THROW(Codec(c.password).encryptText(c.plain), DeskError);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CodecRefuses,
    ::testing::Values(
        // Stored through the code page these would come back with "?" in place: a different identifier.
        EncryptFailureCase{"Emoji", kPassword, QStringLiteral("agent\U0001F600"), false},
        EncryptFailureCase{"Thai", kPassword, QStringLiteral("ผู้ใช้"), false},
        EncryptFailureCase{"ControlCharacter", kPassword, QStringLiteral("agent\t01"), true},
        EncryptFailureCase{"NoPassword", QString(), QStringLiteral("agent01"), true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
