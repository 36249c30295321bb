// Any text through the shared helpers that read record texts and numbers from services and agents.
#include "common/DeskError.h"
#include "common/func.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Bytes that are not valid UTF-8 become replacement characters, so the helpers get a
    // well-formed text that can still hold nulls and control characters.
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QStringList items;
    ExtractTokens(QStringLiteral("|\"'"), QStringLiteral(" "), text, &items);
    // Indexes 0 to 3 are asked for even when the text has fewer fields, so reading past the last
    // field is tried too.
    for (int i = 0; i < 4; ++i) {
        (void)GetToken(text, i, u'|');
        (void)GetToken(text, i, u' ');
    }
    (void)StripSeparators(text);
    (void)NormalizeRegion(text, QStringLiteral("1"));
    (void)RegionWithIndex(text, QStringLiteral("0"));
    (void)NumText(text, QStringLiteral("0"));
    (void)UrlEncodeText(text);
    // A DeskError is an accepted answer to a text that is no number; an exception of another type
    // would end the run.
    try {
        (void)ToInt64Def(text);
        (void)ToFloatDec(text, 2);
    } catch (const DeskError &) {
    }
    return 0;
}
