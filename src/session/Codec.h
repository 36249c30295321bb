#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The codec of the settings file: AES-256 in ECB mode with PKCS#7 padding, the key being the SHA-256
// of the password's UTF-8 bytes; the plain text travels as its bytes in the ANSI code page (CP949) and
// the cipher text as Base64. A file written by one build is read by any build with the same password.
class Codec
{
public:
    explicit Codec(const QString &password);
    ~Codec();
    Codec(const Codec &) = delete;
    Codec &operator=(const Codec &) = delete;

    // The codec set up with the deployment's password.
    static Codec fromDeployment();

    // Throws DeskError when there is no password, when the text holds a character the code page lacks
    // (it would come back as "?", a value that was never typed), or when the cipher library fails.
    // The empty text stays empty.
    QString encryptText(const QString &plain) const;
    // No value for cipher text that does not decrypt: not Base64, not whole blocks, wrong key or
    // padding, or bytes that are no text of the code page. The empty text gives the empty text.
    std::optional<QString> decryptText(const QString &cipher) const;

    // The same cipher over bytes of any kind (a file of the desk's own beside the settings file): no
    // code page, no Base64. No value without a password, when the library fails, or for cipher bytes that
    // do not decrypt (not whole blocks, wrong key or padding).
    std::optional<QByteArray> encryptBytes(const QByteArray &plain) const;
    std::optional<QByteArray> decryptBytes(const QByteArray &cipher) const;

private:
    QByteArray m_key; // 32 bytes, wiped when the codec goes
};
