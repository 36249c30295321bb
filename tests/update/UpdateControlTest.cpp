// The update site's control file read and its signature checked, without the network: the part of the
// self-update that also runs in the Windows build's test programs, where it checks the libcrypto the
// Windows desk is linked with.
#include "app/UpdateControl.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace {

// These three deleters let std::unique_ptr own OpenSSL's C objects, so each early return in
// SigningKey still frees them.
struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CtxFree
{
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

// A fresh Ed25519 key: its raw public half and a signer.
class SigningKey
{
public:
    // A constructor has no result to return, so a failed generation just leaves m_key null. Tests
    // must assert valid() before they call publicKey() or sign().
    SigningKey()
    {
        std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
        EVP_PKEY *key = nullptr;
        // The key pointer is taken over only when every step returned 1, and m_key owns it from
        // then on.
        if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &key) == 1)
            m_key.reset(key);
    }
    bool valid() const { return m_key != nullptr; }
    QByteArray publicKey() const
    {
        QByteArray raw(32, '\0');
        // Goes in as the room in the buffer and comes back as the number of bytes written. A raw
        // Ed25519 public key is 32 bytes.
        size_t size = 32;
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char *>(raw.data()), &size);
        return raw.left(static_cast<qsizetype>(size));
    }
    // Returns the 64-byte signature, or an empty array when OpenSSL fails, which a caller notices
    // by the size.
    QByteArray sign(const QByteArray &message) const
    {
        std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
        QByteArray signature(64, '\0');
        size_t size = 64;
        // Ed25519 does its own hashing, so the digest argument must stay null, and the whole
        // message goes in with one call because OpenSSL has no piecewise signing for this key
        // type.
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
            EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                           reinterpret_cast<const unsigned char *>(message.constData()),
                           static_cast<size_t>(message.size())) != 1)
            return {};
        return signature.left(static_cast<qsizetype>(size));
    }

private:
    std::unique_ptr<EVP_PKEY, KeyFree> m_key;
};

// No program is hashed in these tests, so this value only has to come back from the control file
// unchanged.
const QByteArray kHash = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

// Builds the text a signature covers: five lines, each ended by a bare line feed, with the control
// file's name first. It must equal byte for byte what UpdateControl::read() hands back as
// signedText, or the first test's verification fails.
QByteArray signedText(const QByteArray &version, const QByteArray &file, const QByteArray &size)
{
    return "desk_agent.inf\n" + version + '\n' + file + '\n' + size + '\n' + kHash + '\n';
}

// Takes the raw signature and encodes it here. Lines end in CR LF, unlike the signed text, so a
// signature over the file's own bytes would not verify.
QByteArray controlFile(const QByteArray &version, const QByteArray &file, const QByteArray &size,
                       const QByteArray &signature)
{
    return "[update]\r\nversion=" + version + "\r\nfile=" + file + "\r\nsize=" + size +
           "\r\nsha256=" + kHash + "\r\nsignature=" + signature.toBase64() + "\r\n";
}

TEST(UpdateControl, ASignedControlFileReadsAndVerifies)
{
    const SigningKey key;
    ASSERT_TRUE(key.valid());
    const QByteArray signature = key.sign(signedText("1.2.3.4", "desk_agent-1.2.3.4.exe", "5"));
    ASSERT_EQ(signature.size(), 64);
    QString why;
    const auto contents =
        UpdateControl::read(controlFile("1.2.3.4", "desk_agent-1.2.3.4.exe", "5", signature), &why);
    ASSERT_TRUE(contents.has_value()) << why.toStdString();
    EXPECT_EQ(contents->offer.version, QStringLiteral("1.2.3.4"));
    EXPECT_EQ(contents->offer.file, QStringLiteral("desk_agent-1.2.3.4.exe"));
    EXPECT_EQ(contents->offer.size, 5);
    EXPECT_EQ(contents->offer.sha256, QString::fromLatin1(kHash));
    // Verifies over the text that read() put together, not over the helper's, which shows that
    // both agree on layout and line ends.
    EXPECT_TRUE(UpdateControl::verifyEd25519(key.publicKey(), contents->signedText, contents->signature));
}

// A signature holds only for the text it was made over, by the key that made it.
TEST(UpdateControl, ASignatureOverOtherDataOrByAnotherKeyFails)
{
    const SigningKey key;
    const SigningKey other;
    ASSERT_TRUE(key.valid() && other.valid());
    const QByteArray text = signedText("1.2.3.4", "desk_agent.exe", "5");
    const QByteArray signature = key.sign(text);
    EXPECT_TRUE(UpdateControl::verifyEd25519(key.publicKey(), text, signature));
    EXPECT_FALSE(UpdateControl::verifyEd25519(other.publicKey(), text, signature));
    EXPECT_FALSE(UpdateControl::verifyEd25519(key.publicKey(), signedText("1.2.3.5", "desk_agent.exe", "5"),
                                              signature));
    QByteArray flipped = signature;
    // One bit changes and the length stays 64, so the refusal has to come from the signature check
    // itself. The two cases after it are one byte short instead: a key of 31 and a signature of
    // 63.
    flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
    EXPECT_FALSE(UpdateControl::verifyEd25519(key.publicKey(), text, flipped));
    EXPECT_FALSE(UpdateControl::verifyEd25519(key.publicKey().left(31), text, signature));
    EXPECT_FALSE(UpdateControl::verifyEd25519(key.publicKey(), text, signature.left(63)));
}

struct BadControl
{
    const char *name;
    QByteArray text;
};

class UpdateControlBad : public ::testing::TestWithParam<BadControl>
{
};

TEST_P(UpdateControlBad, IsRefusedWithAReason)
{
    QString why;
    EXPECT_FALSE(UpdateControl::read(GetParam().text, &why).has_value());
    EXPECT_FALSE(why.isEmpty());
}

// Right in length but signed by nobody. That is enough here, as read() is given no key and can
// judge only the form.
const QByteArray kSig(64, 'x');

// Each case built by controlFile() spoils one thing in an otherwise well-formed file. 65536 is one
// more than a version part may hold. mid(10) cuts the ten characters of "[update]" and its CR LF,
// so the same names then stand under "[other]".
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateControlBad,
    ::testing::Values(
        BadControl{"Empty", ""}, BadControl{"Html", "<html>moved</html>\n"},
        BadControl{"NotPlainText", controlFile("1.2.3.4", "f\xc3\xa9", "5", kSig)},
        BadControl{"ThreePartVersion", controlFile("1.2.3", "f", "5", kSig)},
        BadControl{"VersionPartTooLarge", controlFile("1.2.3.65536", "f", "5", kSig)},
        BadControl{"NegativeSize", controlFile("1.2.3.4", "f", "-5", kSig)},
        BadControl{"ShortSignature", controlFile("1.2.3.4", "f", "5", QByteArray(63, 'x'))},
        BadControl{"NameGivenTwice", controlFile("1.2.3.4", "f", "5", kSig) + "version=1.2.3.5\n"},
        BadControl{"OutsideItsSection", "[other]\n" + controlFile("1.2.3.4", "f", "5", kSig).mid(10)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UpdateControl, VersionsAndBase64AreReadStrictly)
{
    // 65535 is the largest part accepted; a zero part is fine, an empty one is not.
    EXPECT_EQ(UpdateControl::parseVersion(QStringLiteral("65535.0.10.1")),
              (std::array<quint32, 4>{65535, 0, 10, 1}));
    EXPECT_FALSE(UpdateControl::parseVersion(QStringLiteral("1.2.3.x")).has_value());
    EXPECT_FALSE(UpdateControl::parseVersion(QStringLiteral("1..3.4")).has_value());
    // Blanks around the text are allowed, a foreign character inside it is not. Qt's default
    // decoding would skip the asterisk and still give "hello".
    EXPECT_EQ(UpdateControl::strictBase64(QStringLiteral(" aGVsbG8= ")), QByteArray("hello"));
    EXPECT_FALSE(UpdateControl::strictBase64(QStringLiteral("aGVs*bG8=")).has_value());
}

} // namespace
