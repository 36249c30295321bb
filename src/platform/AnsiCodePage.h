#pragma once

#include <string>
#include <string_view>

// The system's ANSI code page: the Korean Windows code page (949) wherever the system names none.
// A character the code page cannot represent becomes its default character "?".
std::string toAnsiBytes(std::u16string_view text);
std::u16string fromAnsiBytes(std::string_view bytes);
