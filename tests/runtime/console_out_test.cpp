#include "runtime/console_out.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "runtime/file_layer.h"
#include "runtime/inspect.h"
#include "tests/support/harness.h"

namespace flipr {
namespace {

using Writes = std::vector<std::string>;

// Every write the formatter makes, one entry per call.
Writes recorded;
FileHandle recordedHandle = 0;

std::int32_t recordWrite(FileHandle handle, const void* buffer, std::uint16_t count) {
    recordedHandle = handle;
    recorded.emplace_back(static_cast<const char*>(buffer), count);
    return count;
}

std::string joined(const Writes& writes) {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
}

struct FormatCase {
    const char* what;
    std::function<void()> run;
    Writes writes;  // exactly the writes expected, in order
};

// Formats into the recorder through handle 9.
template <class... Args>
std::function<void()> fmt(const char* format, Args... args) {
    return [=] { formatTo(recordWrite, 9, format, args...); };
}

const std::string ones16(16, '1');
const std::string ones32(32, '1');

TEST(Formatter, ConversionsFieldsAndWrites) {
    const std::int32_t allBits32 = -1;
    const FormatCase cases[] = {
        // Widths and pads: one write per pad character, one per field.
        {"%6D of 1234", fmt("%6D", std::int32_t{1234}), {" ", " ", "1234"}},
        {"%7D of 0", fmt("%7D", std::int32_t{0}), {" ", " ", " ", " ", " ", " ", "0"}},
        {"%6D of seven digits", fmt("%6D", std::int32_t{1234567}), {"1234567"}},
        {"%05d of -42: zeros before the sign", fmt("%05d", -42), {"0", "0", "-42"}},
        {"%-5d of 42", fmt("%-5d", 42), {"42", " ", " ", " "}},
        {"%-05d of 42: zero pad on the right", fmt("%-05d", 42), {"42", "0", "0", "0"}},
        {"%-5d of -42", fmt("%-5d", -42), {"-42", " ", " "}},
        {"%0d of 7", fmt("%0d", 7), {"7"}},
        {"%0003u of 7", fmt("%0003u", 7u), {"0", "0", "7"}},
        // 16-bit conversions use the low 16 bits of the int.
        {"%x of 255", fmt("%x", 255), {"FF"}},
        {"%b of 5", fmt("%b", 5), {"101"}},
        {"%o of 8", fmt("%o", 8), {"10"}},
        {"%u of all bits", fmt("%u", 0xFFFF), {"65535"}},
        {"%d of all bits", fmt("%d", 0xFFFF), {"-1"}},
        {"%x of all bits", fmt("%x", 0xFFFF), {"FFFF"}},
        {"%o of all bits", fmt("%o", 0xFFFF), {"177777"}},
        {"%b of all bits", fmt("%b", 0xFFFF), {ones16}},
        {"%d of the smallest", fmt("%d", -32768), {"-32768"}},
        {"%d of 0", fmt("%d", 0), {"0"}},
        {"%b of 0", fmt("%b", 0), {"0"}},
        {"%d keeps only 16 bits", fmt("%d", 0x12345), {"9029"}},
        {"%u of -1", fmt("%u", -1), {"65535"}},
        // 32-bit conversions.
        {"%D of the smallest", fmt("%D", INT32_MIN), {"-2147483648"}},
        {"%D of the largest", fmt("%D", INT32_MAX), {"2147483647"}},
        {"%ld of -5", fmt("%ld", std::int32_t{-5}), {"-5"}},
        {"%Ld of 100000", fmt("%Ld", std::int32_t{100000}), {"100000"}},
        {"%lx of all bits", fmt("%lx", allBits32), {"FFFFFFFF"}},
        {"%X of all bits", fmt("%X", std::uint32_t{0xFFFFFFFF}), {"FFFFFFFF"}},
        {"%B of all bits", fmt("%B", std::uint32_t{0xFFFFFFFF}), {ones32}},
        {"%lb of all bits", fmt("%lb", allBits32), {ones32}},
        {"%U of all bits", fmt("%U", std::uint32_t{0xFFFFFFFF}), {"4294967295"}},
        {"%lu of all bits", fmt("%lu", allBits32), {"4294967295"}},
        {"%O of all bits", fmt("%O", std::uint32_t{0xFFFFFFFF}), {"37777777777"}},
        {"%lX of 0xABCDEF01", fmt("%lX", std::uint32_t{0xABCDEF01}), {"ABCDEF01"}},
        {"%010D of -1", fmt("%010D", allBits32), {"0", "0", "0", "0", "0", "0", "0", "0", "-1"}},
        // Texts.
        {"%.3s of six letters", fmt("%.3s", "abcdef"), {"abc"}},
        {"%.s gives nothing", fmt("%.s", "abc"), {""}},
        {"%.10s of a short text", fmt("%.10s", "abc"), {"abc"}},
        {"%8s of two letters", fmt("%8s", "ab"), {" ", " ", " ", " ", " ", " ", "ab"}},
        {"%-4s| of two letters", fmt("%-4s|", "ab"), {"ab", " ", " ", "|"}},
        {"%5.2s", fmt("%5.2s", "abcdef"), {" ", " ", " ", "ab"}},
        {"%s of the empty text", fmt("<%s>", ""), {"<", "", ">"}},
        {"%s of null is empty", fmt("%s!", static_cast<const char*>(nullptr)), {"", "!"}},
        // Characters.
        {"%c", fmt("%c", 'A'), {"A"}},
        {"%3c takes the low byte", fmt("%3c", 0x141), {" ", " ", "A"}},
        {"%-2c", fmt("%-2c", 'z'), {"z", " "}},
        // Other conversion letters stand for themselves.
        {"%%", fmt("100%%"), {"1", "0", "0", "%"}},
        {"%5%", fmt("%5%"), {" ", " ", " ", " ", "%"}},
        {"%y", fmt("%y"), {"y"}},
        {"%3y", fmt("%3y"), {" ", " ", "y"}},
        {"%-3q", fmt("%-3q"), {"q", " ", " "}},
        {"%ly", fmt("%ly"), {"y"}},
        {"%l%", fmt("%l%"), {"%"}},
        // Ordinary characters: one write each, values in order.
        {"mixed", fmt("a%db%sc", 1, "xy"), {"a", "1", "b", "xy", "c"}},
        {"three values", fmt("%d/%D/%s", 3, std::int32_t{-70000}, "t"), {"3", "/", "-70000", "/", "t"}},
        {"empty format", fmt(""), {}},
        // A "%" that reaches the terminator prints nothing for itself.
        {"lone %", fmt("abc%"), {"a", "b", "c"}},
        {"% with flags only", fmt("x%-05.3l"), {"x"}},
    };
    for (const FormatCase& c : cases) {
        recorded.clear();
        recordedHandle = 0;
        c.run();
        EXPECT_EQ(recorded, c.writes) << c.what << " -> \"" << joined(recorded) << '"';
        if (!c.writes.empty()) {
            EXPECT_EQ(recordedHandle, 9) << c.what;
        }
    }
}

TEST(Formatter, NothingReadBeyondTheTerminator) {
    // Bytes after the terminator would ask for a value and print it.
    const char format[] = {'x', '%', '5', '\0', 'D', '\0'};
    const char lone[] = {'%', '\0', 's', '\0'};
    recorded.clear();
    formatTo(recordWrite, 9, format);
    formatTo(recordWrite, 9, lone);
    EXPECT_EQ(recorded, Writes{"x"});
}

class ConsoleOutput : public ::testing::Test {
protected:
    void SetUp() override {
        resetMachine();
        resetFileLayer();
        handleModes[1] = kHandleBinary;  // as the driver sets it
    }
    void TearDown() override { resetFileLayer(); }
    test::CapturedOutput output;
};

TEST_F(ConsoleOutput, PlainTextsAndLines) {
    putText("abc");
    putText("");
    putLine("");
    putLine("line");
    EXPECT_EQ(putChar('!'), '!');
    EXPECT_EQ(putChar(0x1FF), 0xFF);  // the low byte is written and returned
    printFormatted("%d-%s\r\n", -3, "x");
    EXPECT_EQ(output.text(), "abc\r\nline\r\n!\xFF-3-x\r\n");
}

TEST_F(ConsoleOutput, PrintUnsignedCountsDigits) {
    struct Case {
        std::uint16_t value;
        int digits;
    };
    const Case cases[] = {{0, 1}, {9, 1}, {10, 2}, {999, 3}, {1000, 4}, {65535, 5}};
    std::string expected;
    for (const Case& c : cases) {
        EXPECT_EQ(printUnsigned(c.value), c.digits) << c.value;
        expected += std::to_string(c.value);
    }
    EXPECT_EQ(output.text(), expected);
}

TEST_F(ConsoleOutput, TextModeHandleAddsCarriageReturns) {
    handleModes[1] = kHandleText;
    putLine("a\nb");
    EXPECT_EQ(output.text(), "a\r\nb\r\r\n");
}

TEST_F(ConsoleOutput, PutCharReportsAFailedWrite) {
    ASSERT_EQ(closeFile(1), 0);
    EXPECT_EQ(putChar('x'), -1);
    EXPECT_EQ(output.text(), "");
}

}  // namespace
}  // namespace flipr
