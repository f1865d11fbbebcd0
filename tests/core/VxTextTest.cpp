#include "core/VxText.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

struct Utf8Case {
    const char* text;
    bool valid;
};

// Each invalid case breaks one rule of well-formed UTF-8.
TEST(Utf8, WellFormedTextOnly)
{
    const Utf8Case cases[] = {
        { "", true }, // nothing at all
        { "plain ascii", true }, // one byte each
        { "Caf\xc3\xa9", true }, // U+00E9
        { "\xe2\x82\xac", true }, // U+20AC
        { "\xef\xbf\xbf", true }, // U+FFFF
        { "\xf0\x9f\x8e\xb5", true }, // U+1F3B5
        { "\xf4\x8f\xbf\xbf", true }, // U+10FFFF, the last code point
        { "Caf\xe9", false }, // a code page byte
        { "\xc3", false }, // cut off
        { "\xe2\x82", false }, // cut off
        { "\x80", false }, // a stray continuation byte
        { "\xc3\x28", false }, // a lead without its continuation
        { "\xc0\xaf", false }, // overlong "/"
        { "\xe0\x80\xaf", false }, // overlong "/"
        { "\xf0\x80\x80\xaf", false }, // overlong "/"
        { "\xed\xa0\x80", false }, // the surrogate U+D800
        { "\xf4\x90\x80\x80", false }, // U+110000
        { "\xf8\x88\x80\x80\x80", false }, // a five-byte form
    };
    for (const Utf8Case& c : cases)
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

struct CodePointCase {
    char32_t code;
    const char* utf8;
};

TEST(Utf8, EncodesAndDecodesEveryLength)
{
    const CodePointCase cases[] = {
        { U'$', "$" },
        { 0xA2, "\xc2\xa2" },
        { 0x20AC, "\xe2\x82\xac" },
        { 0x10348, "\xf0\x90\x8d\x88" },
    };
    for (const CodePointCase& c : cases) {
        std::string encoded;
        AppendUtf8(encoded, c.code);
        EXPECT_EQ(encoded, c.utf8);
        const std::string text = std::string("x") + c.utf8;
        const std::size_t length = Utf8SequenceLength(text, 1);
        EXPECT_EQ(length, encoded.size());
        EXPECT_EQ(DecodeUtf8(text, 1, length), c.code);
    }
}

TEST(CodePage1252, BecomesUtf8)
{
    // 0x80 is the euro sign, 0x9F Y with diaeresis; 0x81 is undefined and stays U+0081.
    EXPECT_EQ(Cp1252ToUtf8("Caf\xe9 \x80 \x9f \x81"), "Caf\xc3\xa9 \xe2\x82\xac \xc5\xb8 \xc2\x81");
    EXPECT_EQ(Cp1252ToUtf8("plain"), "plain");
}

} // namespace
} // namespace vx
