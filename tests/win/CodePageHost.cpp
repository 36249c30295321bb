// The code-page lines of this system's build (iconv's CP949), which the Windows build must match.
#include "CodePageTexts.h"
#include "platform/AnsiCodePage.h"

#include <iostream>

int main()
{
    size_t index = 0;
    for (std::u16string_view text : kCodePageTexts) {
        const std::string bytes = toAnsiBytes(text);
        std::cout << codePageLine(index++, bytes, fromAnsiBytes(bytes)) << '\n';
    }
    return 0;
}
