#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The four-part file version that an executable carries: the version resource on Windows, the version
// block the build embeds in the program file elsewhere. No block, or any failure: no value.
std::optional<std::array<std::uint16_t, 4>> readFileVersion(const std::string &utf8Path);
