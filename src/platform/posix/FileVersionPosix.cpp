/*
 * Finds a file's version by scanning its raw bytes for a marker and decoding the four 16-bit
 * numbers right after it. The file is read in 1 MiB chunks into a window that is searched after
 * each read, then cut to a short tail, so memory stays bounded. The first marker found decides; a
 * file that cannot be opened, lacks the marker or ends within the numbers gives nullopt.
 */
#include "../FileVersion.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

// The marker before the version numbers, stored scrambled so that this reader does not carry the
// marker itself and find it in its own program file.
constexpr unsigned char kScrambledMarker[] = {0x1e, 0x09, 0x11, 0x0c, 0x1f, 0x08, 0x09, 0x13,
                                              0x15, 0x14, 0x18, 0x16, 0x15, 0x19, 0x11, 0x5a};
constexpr unsigned char kScramble = 0x5a;

std::string marker()
{
    std::string m;
    for (unsigned char c : kScrambledMarker)
        m.push_back(static_cast<char>(c ^ kScramble));
    return m;
}

} // namespace

std::optional<std::array<std::uint16_t, 4>> readFileVersion(const std::string &utf8Path)
{
    std::ifstream file(utf8Path, std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::string needle = marker();
    constexpr size_t kChunk = 1 << 20;
    std::vector<char> window;
    std::vector<char> chunk(kChunk);
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // A short last read fails the stream yet still delivers bytes, so the count decides
        // whether to search.
        const auto got = static_cast<size_t>(file.gcount());
        if (got == 0)
            break;
        window.insert(window.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        const auto hit = std::search(window.begin(), window.end(), needle.begin(), needle.end());
        if (hit != window.end()) {
            const auto at = static_cast<size_t>(hit - window.begin()) + needle.size();
            // The marker can end at the chunk's edge, with some of the 8 version bytes still
            // unread.
            while (window.size() < at + 8 && file) {
                file.read(chunk.data(), 8);
                window.insert(window.end(), chunk.begin(), chunk.begin() + file.gcount());
            }
            if (window.size() < at + 8)
                return std::nullopt;
            std::array<std::uint16_t, 4> version{};
            // Low byte first: 0x02 0x01 gives 0x0102, or 258. The unsigned casts stop bytes above
            // 0x7f from sign-extending.
            for (size_t i = 0; i < 4; ++i)
                version[i] =
                    static_cast<std::uint16_t>(static_cast<unsigned char>(window[at + 2 * i]) |
                                               (static_cast<unsigned char>(window[at + 2 * i + 1]) << 8));
            return version;
        }
        // Keep the tail in case the marker straddles two chunks.
        if (window.size() > needle.size())
            window.erase(window.begin(), window.end() - static_cast<std::ptrdiff_t>(needle.size()));
    }
    return std::nullopt;
}
