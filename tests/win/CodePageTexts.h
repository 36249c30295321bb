#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Texts the desk hands to the ANSI code page: settings values and form fields. The Windows build and
// the build for every other system must turn each into the same bytes and read those bytes back into
// the same text. The last ones hold characters the Korean code page lacks.
inline constexpr std::u16string_view kCodePageTexts[] = {
    u"",
    u"demo",
    u"ABC xyz 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
    u"\uac00\ub098\ub2e4",                                       // 가나다
    u"\uc11c\uc6b8\ud2b9\ubcc4\uc2dc \uac15\ub0a8\uad6c 152",    // 서울특별시 강남구 152
    u"\ud3a0\ub85c\ub77c \ucf5c\uc13c\ud130 \uc0c1\ub2f4\uc6d0", // 펠로라 콜센터 상담원
    u"\u6f22\u5b57 \u2460\u203b \uff21",                         // 漢字 ①※ Ａ
    u"10,000\u20ac",                                             // the euro sign, a late addition
    u"\ub620\ubdc1",                                             // two Hangul syllables outside KS X 1001
    u"a\u0e01b",                                                 // Thai ก: not in the code page
    u"\u00e9t\u00e9",                                            // été
    u"x\u00e9\uac00",                                            // é next to Hangul
};

inline std::string hexBytes(std::string_view bytes)
{
    std::string out;
    char buffer[3];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x", c);
        out += buffer;
    }
    return out.empty() ? "-" : out;
}

inline std::string hexUnits(std::u16string_view text)
{
    std::string out;
    char buffer[5];
    for (char16_t c : text) {
        std::snprintf(buffer, sizeof buffer, "%04x", static_cast<unsigned>(c));
        out += buffer;
    }
    return out.empty() ? "-" : out;
}

// One line per text: its number, its bytes in the code page, and the text read back from those bytes.
inline std::string codePageLine(size_t index, std::string_view bytes, std::u16string_view readBack)
{
    return std::to_string(index) + " " + hexBytes(bytes) + " " + hexUnits(readBack);
}
