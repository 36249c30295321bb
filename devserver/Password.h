#pragma once

#include <string>
#include <string_view>

namespace devserver {

// Agent passwords are kept only as salted PBKDF2-HMAC-SHA256 digests.
struct PasswordHash
{
    std::string salt;   // raw bytes
    std::string digest; // raw bytes
    int iterations = 0;
};

namespace Password {

// Each agent's count is stored with the digest, so it can be raised for new agents without breaking
// old ones. This one keeps a sign-in well inside the desk's five-second limit even on a busy machine
// running the sanitizer build, where every one of OpenSSL's per-round allocations is checked.
constexpr int kDefaultIterations = 60000;

PasswordHash hash(std::string_view password, int iterations = kDefaultIterations);
// Compares in constant time, so the reply time tells nothing about how much of the password matched.
bool verify(std::string_view password, const PasswordHash &stored);

} // namespace Password

} // namespace devserver
