/*
 * Turns a password into a salted digest and later checks a typed password against the stored one.
 * Both directions go through derive, so a check repeats the computation with the stored salt and
 * iteration count and compares the results. Changing the digest size or the hash function makes
 * every digest stored earlier fail.
 */
#include "Password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace devserver {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kDigestBytes = 32;

std::string derive(std::string_view password, const std::string &salt, int iterations)
{
    std::string out(kDigestBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), kDigestBytes,
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

} // namespace

namespace Password {

PasswordHash hash(std::string_view password, int iterations)
{
    PasswordHash h;
    h.iterations = iterations;
    h.salt.resize(kSaltBytes);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(h.salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no random bytes for a salt");
    h.digest = derive(password, h.salt, iterations);
    return h;
}

bool verify(std::string_view password, const PasswordHash &stored)
{
    // The comparison below reads kDigestBytes from both buffers, so a stored digest of another
    // length has to be turned away first.
    if (stored.iterations <= 0 || stored.digest.size() != kDigestBytes)
        return false;
    const std::string digest = derive(password, stored.salt, stored.iterations);
    return CRYPTO_memcmp(digest.data(), stored.digest.data(), kDigestBytes) == 0;
}

} // namespace Password

} // namespace devserver
