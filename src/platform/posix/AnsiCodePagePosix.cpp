#include "../AnsiCodePage.h"

#include <cerrno>
#include <iconv.h>

namespace {

// CP949 through iconv, one UTF-16 unit run at a time so that a character iconv refuses becomes "?" and
// the conversion goes on with the next one, as WideCharToMultiByte does with its default character.
class Converter
{
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as possible; returns false at an input sequence it cannot take.
    bool step(const char *&in, size_t &inLeft, std::string &out)
    {
        char buffer[256];
        while (inLeft > 0) {
            char *outPtr = buffer;
            size_t outLeft = sizeof buffer;
            char *inPtr = const_cast<char *>(in);
            const size_t rc = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            const int err = errno;
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
            in = inPtr;
            if (rc == static_cast<size_t>(-1) && err != E2BIG)
                return false;
        }
        return true;
    }

private:
    iconv_t m_cd;
};

} // namespace

std::string toAnsiBytes(std::u16string_view text)
{
    Converter conv("CP949", "UTF-16LE");
    std::string out;
    if (!conv.valid())
        return out;
    const char *in = reinterpret_cast<const char *>(text.data());
    size_t inLeft = text.size() * 2;
    while (inLeft > 0) {
        if (conv.step(in, inLeft, out))
            break;
        // Skip the unit (a whole surrogate pair when it starts one) that the code page lacks.
        size_t skip = 2;
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(in[0]) |
                                                (static_cast<unsigned char>(in[1]) << 8));
        if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4)
            skip = 4;
        out.push_back('?');
        in += skip;
        inLeft -= skip;
    }
    return out;
}

std::u16string fromAnsiBytes(std::string_view bytes)
{
    Converter conv("UTF-16LE", "CP949");
    std::u16string text;
    if (!conv.valid())
        return text;
    std::string out;
    const char *in = bytes.data();
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        if (conv.step(in, inLeft, out))
            break;
        out.append("?\0", 2);
        ++in;
        --inLeft;
    }
    text.resize(out.size() / 2);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(out[2 * i]) |
                                        (static_cast<unsigned char>(out[2 * i + 1]) << 8));
    return text;
}
