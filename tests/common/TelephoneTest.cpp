// A telephone compared by its digits, and written the way the desk shows it.

#include "common/Telephone.h"

#include <gtest/gtest.h>

namespace {

TEST(Telephone, TheSameNumberHoweverItIsWritten)
{
    struct Case
    {
        const char16_t *a;
        const char16_t *b;
        bool same;
    };
    const Case cases[] = {
        {u"010-1234-5678", u"01012345678", true},
        {u"(02) 123 4567", u"02-123-4567", true},
        {u"010-1234-5678", u"010-1234-5679", false},
        {u"010-1234-5678", u"010-1234-567", false},
        {u"", u"", false},       // no number is nobody's number
        {u"---", u"( )", false}, // nor are dashes alone
    };
    for (const Case &c : cases) {
        const QString a = QString::fromUtf16(c.a), b = QString::fromUtf16(c.b);
        EXPECT_EQ(sameTelephone(a, b), c.same) << a.toStdString() << " / " << b.toStdString();
    }
    EXPECT_EQ(telephoneDigits(u"+82 (10) 1234-5678 내선 3"), QStringLiteral("8210123456783"));
}

TEST(Telephone, WrittenInTheDesksForm)
{
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"01012345678", u"010-1234-5678"},
        {u"0111234567", u"011-123-4567"},
        {u"021234567", u"02-123-4567"},
        {u"0212345678", u"02-1234-5678"},
        {u"0311234567", u"031-123-4567"},
        {u"05051234567", u"0505-123-4567"},
        {u"050412345678", u"0504-1234-5678"},
        {u"15881234", u"1588-1234"},
        {u"1234567", u"1234567"},             // too short for any form
        {u"0101234567890", u"0101234567890"}, // too long
        {u"010-1234-5678", u"010-1234-5678"}, // not bare digits: left as it is
    };
    for (const auto &[digits, shown] : cases)
        EXPECT_EQ(telephoneText(QString::fromUtf16(digits)), QString::fromUtf16(shown));
}

} // namespace
