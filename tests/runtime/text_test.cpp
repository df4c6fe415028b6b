#include "runtime/text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace flipr {
namespace {

TEST(ParseNumber, Table) {
    struct Case {
        const char* text;
        std::int16_t value;
    };
    const Case cases[] = {
        {"", 0},
        {"-", 0},
        {"+", 0},
        {"abc", 0},
        {"0", 0},
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"3-4", 3},  // stops at the first other character
        {"--3", 0},  // a second sign is no digit
        {"-+3", 0},
        {"12 34", 12},
        {"32767", 32767},
        {"32768", -32768},  // 16-bit wrapping
        {"65535", -1},
        {"65536", 0},
        {"70000", 4464},
        {"-32768", -32768},
        {"0x10", 16},
        {"0x", 0},
        {"x1F", 31},  // value 0 before the "x"
        {"0xff", 255},
        {"0xFF", 255},
        {"-0x10", -16},
        {"1x10", 1},                 // "x" continues only from 0
        {"1X10", 0x1 * 256 + 0x10},  // "X" continues from any value
        {"2X", 2},
        {"0X7fff", 32767},
        {"0x10000", 0},
        {"0xz", 35},  // letters are worth up to 35
        {"0xg1", 16 * 16 + 1},
        {"0x1.5", 1},
        {"0x0x1", 33 * 16 + 1},  // after the switch "x" is a letter worth 33
    };
    for (const Case& c : cases) EXPECT_EQ(parseNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(CompareText, Table) {
    struct Case {
        const char* a;
        const char* b;
        std::uint16_t n;
        int result;
    };
    const Case cases[] = {
        {"abc", "abc", 10, 0}, {"abc", "abd", 10, -1}, {"abd", "abc", 10, 1}, {"abc", "abd", 2, 0},  // at most n bytes
        {"abc", "abd", 0, 0},  {"ab", "abc", 10, -1},                         // the terminator is the smaller byte
        {"abc", "ab", 10, 1},  {"", "", 5, 0},         {"\x80", "a", 1, -1},  // bytes are signed: 0x80 is below "a"
        {"a", "\xFF", 1, 1},   {"\xFF", "\x80", 1, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(compareText(c.a, c.b, c.n), c.result) << c.a << " / " << c.b << " / " << c.n;

    // Stops after a terminator both texts have: bytes after it do not count.
    const char a[] = {'x', '\0', 'A'};
    const char b[] = {'x', '\0', 'B'};
    EXPECT_EQ(compareText(a, b, 3), 0);
}

TEST(TextHelpers, FindFirstAndLast) {
    char text[] = "a/b/c";
    EXPECT_EQ(findChar(text, '/'), text + 1);
    EXPECT_EQ(findLastChar(text, '/'), text + 3);
    EXPECT_EQ(findChar(text, 'a'), text);
    EXPECT_EQ(findLastChar(text, 'a'), text);
    EXPECT_EQ(findChar(text, 'z'), nullptr);
    EXPECT_EQ(findLastChar(text, 'z'), nullptr);
    EXPECT_EQ(findChar(text, '\0'), text + 5);
    EXPECT_EQ(findLastChar(text, '\0'), text + 5);
    const char* constant = text;
    EXPECT_EQ(findLastChar(constant, 'b'), text + 2);
    EXPECT_EQ(findChar("", 'a'), nullptr);
    EXPECT_EQ(textLength(""), 0);
    EXPECT_EQ(textLength(text), 5);
}

TEST(TextHelpers, CopyAndAppend) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(copyText(buffer, "ab"), buffer);
    EXPECT_EQ(appendText(buffer, "cd"), buffer);
    EXPECT_EQ(appendText(buffer, ""), buffer);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], '#');  // nothing written past the terminator
    copyText(buffer, "");
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'b');
}

}  // namespace
}  // namespace flipr
