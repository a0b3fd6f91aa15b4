// The run log's platform-free core: line text and escaping, file names,
// which old logs go, the size cap and the progress gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "runlog/log_format.h"
#include "runlog/log_limits.h"
#include "runlog/log_meanings.h"
#include "runlog/run_log_names.h"

namespace {

// Formats one message through a va_list. The length check shows the returned count matches the
// NUL-terminated text.
std::string Message(const char* format, ...)
{
    char text[kLogLineCapacity];
    va_list args;
    va_start(args, format);
    const size_t length = FormatLogMessage(text, sizeof(text), format, args);
    va_end(args);
    EXPECT_EQ(length, std::strlen(text));
    return std::string(text, length);
}

std::string Line(const LogTime& time, const char* format, ...)
{
    // The buffer runs 16 bytes past the line capacity, all filled with 'Z', so any write beyond
    // the capacity shows up as a changed byte.
    char text[kLogLineCapacity + 16];
    std::memset(text, 'Z', sizeof(text));
    va_list args;
    va_start(args, format);
    const size_t length = FormatLogLine(text, time, format, args);
    va_end(args);
    EXPECT_LE(length, kLogLineCapacity);
    // Nothing is written past the line's capacity.
    for (size_t i = kLogLineCapacity; i < sizeof(text); ++i)
        EXPECT_EQ(text[i], 'Z') << i;
    return std::string(text, length);
}

// A variadic wrapper, so a test can call FormatLogLine, which takes a va_list, with plain
// arguments and its own buffer.
size_t FormatLogLineForTest(char* out, const LogTime& time, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const size_t length = FormatLogLine(out, time, format, args);
    va_end(args);
    return length;
}

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes)
        out.push_back(static_cast<char>(b));
    return out;
}

// Keeps only the low byte of each UTF-16 unit, which is enough for comparing the ASCII names these
// tests make.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out.push_back(static_cast<char>(c));
    return out;
}

// Returns "(none)" when FormatRunLogName refuses, a text no real log name can equal.
std::u16string Name(const LogTime& time, uint32_t attempt)
{
    utf16_char name[kRunLogNameCapacity];
    if (!FormatRunLogName(time, attempt, name))
        return u"(none)";
    return std::u16string(reinterpret_cast<const char16_t*>(name));
}

// Year, month, day, hour, minute, second and millisecond. The 67 ms checks the three-digit
// zero-padded ".067".
const LogTime kTime = {2026, 12, 16, 3, 4, 5, 67};

} // namespace

TEST(RunLogFormat, ValuesAreEscapedAndPlainTextIsKept)
{
    struct Case { const char* what; std::string value; const char* expected; };
    // Control bytes, DEL, double quotes and bytes that are not valid UTF-8 become \xHH in
    // upper-case hex. A backslash is escaped only when an x follows, so a path reads as written
    // but a literal "\x41" cannot pass for an escape. Valid UTF-8 stays, except the C1 control
    // U+0085, while U+00A0 is kept.
    const Case kCases[] = {
        {"plain", "QLM_20201.ZEL", "QLM_20201.ZEL"},
        {"line breaks and tab", "a\r\nb\tc", "a\\x0D\\x0Ab\\x09c"},
        {"DEL and escape", Bytes({'a', 0x7F, 0x1B, 'b'}), "a\\x7F\\x1Bb"},
        {"double quote", "say \"hi\"", "say \\x22hi\\x22"},
        {"backslashes of a path stay", "C:\\ProgramData\\Quillworks", "C:\\ProgramData\\Quillworks"},
        {"backslash before x", "C:\\xyz\\x41", "C:\\x5Cxyz\\x5Cx41"},
        {"valid UTF-8 of 2, 3 and 4 bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone continuation byte", Bytes({'a', 0x80, 'b'}), "a\\x80b"},
        {"overlong slash", Bytes({0xC0, 0xAF}), "\\xC0\\xAF"},
        {"encoded surrogate", Bytes({0xED, 0xA0, 0x80}), "\\xED\\xA0\\x80"},
        {"above U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), "\\xF4\\x90\\x80\\x80"},
        {"sequence cut short", Bytes({0xE2, 0x82, 'x'}), "\\xE2\\x82x"},
        {"C1 control U+0085", Bytes({'a', 0xC2, 0x85, 0xC2, 0xA0}), "a\\xC2\\x85\xC2\xA0"},
        {"Latin-1 byte", Bytes({'n', 0xE9, 'e'}), "n\\xE9e"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each value goes through %.*s with its length, so embedded bytes reach the formatter
        // whole, and the brackets show nothing leaks past the value.
        EXPECT_EQ(Message("[%.*s]", static_cast<int>(c.value.size()), c.value.data()),
                  std::string("[") + c.expected + "]");
    }
}

TEST(RunLogFormat, LongValuesAreCutAtACharacterBoundary)
{
    const std::string ascii(1000, 'a');
    // A value over 300 bytes keeps its first 300 and adds its full length in bytes.
    EXPECT_EQ(Message("%s", ascii.c_str()), std::string(300, 'a') + "...(1000 bytes)");

    // An e-acute at bytes 299-300 would be split: the cut moves before it.
    const std::string split = std::string(299, 'a') + "\xC3\xA9" + "tail";
    // The value is 299 + 2 + 4 = 305 bytes. Keeping 300 would split the two-byte character, so
    // only 299 stay.
    EXPECT_EQ(Message("%s", split.c_str()), std::string(299, 'a') + "...(305 bytes)");

    // Exactly the limit is not cut.
    const std::string limit(300, 'b');
    EXPECT_EQ(Message("%s", limit.c_str()), limit);

    // A precision shorter than the text reads only that many bytes.
    EXPECT_EQ(Message("%.3s|", "abcdef"), "abc|");
}

TEST(RunLogFormat, WideValuesBecomeUtf8)
{
    const char16_t kAction[] = u"Verify download";
    EXPECT_EQ(Message("\"%ls\"", kAction), "\"Verify download\"");
    const char16_t kMixed[] = {u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00, u'\t', 0};
    // Each UTF-16 value becomes UTF-8, the surrogate pair one four-byte character. Control
    // characters such as the tab are escaped afterwards, as in narrow text.
    EXPECT_EQ(Message("%ls", kMixed), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\x09");
    // Lone surrogates cannot be UTF-8: their three bytes are escaped.
    const char16_t kLoneHigh[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(Message("%ls", kLoneHigh), "a\\xED\\xA0\\x80b");
    const char16_t kLoneLowAtEnd[] = {u'a', 0xDC01, 0};
    EXPECT_EQ(Message("%ls", kLoneLowAtEnd), "a\\xED\\xB0\\x81");
    const char16_t kHighAtEnd[] = {u'a', 0xDBFF, 0};
    EXPECT_EQ(Message("%ls", kHighAtEnd), "a\\xED\\xAF\\xBF");

    const std::u16string longText(400, u'w');
    // For wide values the 300-byte limit applies to the UTF-8 output, while the note gives the
    // value's length in characters.
    EXPECT_EQ(Message("%ls", longText.c_str()), std::string(300, 'w') + "...(400 characters)");
    // A character of 3 bytes that would pass the limit is left out whole.
    const std::u16string euros(101, char16_t(0x20AC));
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "\xE2\x82\xAC";
    // 100 euro signs fill exactly 300 bytes. The 101st would make 303, so it is dropped whole.
    EXPECT_EQ(Message("%ls", euros.c_str()), expected + "...(101 characters)");
}

TEST(RunLogFormat, NumbersAndOtherConversions)
{
    EXPECT_EQ(Message("%d %i %u", -42, 7, 4294967295u), "-42 7 4294967295");
    EXPECT_EQ(Message("%ld %lu %lld %llu", -2147483647L - 1, 123UL, -9223372036854775807LL - 1,
                      18446744073709551615ULL),
              "-2147483648 123 -9223372036854775808 18446744073709551615");
    EXPECT_EQ(Message("%x %X %08lX 0x%03lX", 0xBEEFu, 0xBEEFu, 0xC0FFEEUL, 0x80UL),
              "beef BEEF 00C0FFEE 0x080");
    // Width, left-justify and zero-pad behave as in printf; zero padding goes after the minus
    // sign.
    EXPECT_EQ(Message("%zu|%5d|%-3d|%05d", static_cast<size_t>(12), 42, 1, -42),
              "12|   42|1  |-0042");
    // %c of a newline or NUL is escaped like any control byte, so neither can break or end the
    // line.
    EXPECT_EQ(Message("100%% %c%c%c", 'o', '\n', '\0'), "100% o\\x0A\\x00");
    // As in printf, a NUL ends a %s value even within its precision.
    EXPECT_EQ(Message("[%.*s]", 3, "a\0b"), "[a]");
    // Null string pointers, narrow or wide, print as "(null)" instead of being read.
    EXPECT_EQ(Message("%s and %ls", static_cast<const char*>(nullptr),
                      static_cast<const char16_t*>(nullptr)),
              "(null) and (null)");
}

TEST(RunLogFormat, UnknownConversionStopsReadingArguments)
{
    // %p is not known: the rest is copied as it stands and the %s after it
    // reads no argument.
    EXPECT_EQ(Message("a %d %p %s end", 5, "ignored"), "a 5 %p %s end");
    EXPECT_EQ(Message("trailing %"), "trailing %");
}

TEST(RunLogFormat, LineHasTheTimeToTheMillisecondAndOneNewline)
{
    // The line is the time as "YYYY-MM-DD HH:MM:SS.mmm", a space, the message and one "\n".
    EXPECT_EQ(Line(kTime, "resolve %s: %s", "content.quillworks.com", "127.0.0.1"),
              "2026-12-16 03:04:05.067 resolve content.quillworks.com: 127.0.0.1\n");
    const LogTime late = {1999, 1, 2, 23, 59, 58, 999};
    EXPECT_EQ(Line(late, "x"), "1999-01-02 23:59:58.999 x\n");
}

TEST(RunLogFormat, LongLinesAreCutWithAMarkAndNoHalfEscape)
{
    const std::string value(300, 'v');
    // Eight 300-byte values, each within the per-value limit, together pass the line capacity, so
    // the line itself is cut.
    const std::string line = Line(kTime, "%s %s %s %s %s %s %s %s", value.c_str(), value.c_str(),
                                  value.c_str(), value.c_str(), value.c_str(), value.c_str(),
                                  value.c_str(), value.c_str());
    EXPECT_EQ(line.size(), kLogLineCapacity);
    // A cut line fills the capacity exactly, ends with "...\n", and holds only that one newline.
    EXPECT_EQ(line.substr(line.size() - 4), "...\n");
    EXPECT_EQ(line.find('\n'), line.size() - 1);

    // A line of escapes is cut between escapes, never inside one.
    const std::string controls(300, '\x01');
    const std::string escaped = Line(kTime, "%s%s%s%s%s%s%s", controls.c_str(), controls.c_str(),
                                     controls.c_str(), controls.c_str(), controls.c_str(),
                                     controls.c_str(), controls.c_str());
    ASSERT_GE(escaped.size(), 28u);
    // 24 is the time prefix with its space, and the final 4 are the "...\n" mark. Everything
    // between must be whole four-byte escapes.
    const std::string body = escaped.substr(24, escaped.size() - 24 - 4);
    EXPECT_EQ(body.size() % 4, 0u);
    for (size_t i = 0; i < body.size(); i += 4)
        ASSERT_EQ(body.substr(i, 4), "\\x01") << i;
    EXPECT_EQ(escaped.substr(escaped.size() - 4), "...\n");
}

TEST(RunLogNames, NamesForEachAttempt)
{
    // Attempt 1 has no suffix; later attempts add "-N". Attempt 0, a five-digit year and a
    // three-digit hour give no name.
    EXPECT_EQ(Narrow(Name(kTime, 1)), "QLMForceUpdate-20261216-030405.log");
    EXPECT_EQ(Narrow(Name(kTime, 2)), "QLMForceUpdate-20261216-030405-2.log");
    EXPECT_EQ(Narrow(Name(kTime, 4294967295u)), "QLMForceUpdate-20261216-030405-4294967295.log");
    EXPECT_EQ(Name(kTime, 0), u"(none)");
    const LogTime tooLate = {10000, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(Name(tooLate, 1), u"(none)");
    const LogTime badHour = {2026, 1, 1, 100, 0, 0, 0};
    EXPECT_EQ(Name(badHour, 1), u"(none)");
}

TEST(RunLogNames, OnlyTheExactFormIsALog)
{
    struct Case { const char16_t* name; bool bLog; uint64_t stamp; uint32_t attempt; };
    // Only names the formatter could make are accepted. "-1" and leading zeros are refused so each
    // log has one spelling, and an attempt too big for 32 bits is refused. Prefix, case,
    // extension, digit counts and separators must all match exactly.
    const Case kCases[] = {
        {u"QLMForceUpdate-20261216-030405.log", true, 20261216030405ULL, 1},
        {u"QLMForceUpdate-20261216-030405-2.log", true, 20261216030405ULL, 2},
        {u"QLMForceUpdate-20261216-030405-10.log", true, 20261216030405ULL, 10},
        {u"QLMForceUpdate-20261216-030405-1.log", false, 0, 0},
        {u"QLMForceUpdate-20261216-030405-02.log", false, 0, 0},
        {u"QLMForceUpdate-20261216-030405-.log", false, 0, 0},
        {u"QLMForceUpdate-20261216-030405-99999999999.log", false, 0, 0},
        {u"qlmforceupdate-20261216-030405.log", false, 0, 0},
        {u"QLMForceUpdate-20261216-030405.LOG", false, 0, 0},
        {u"QLMForceUpdate-20261216-030405.log.txt", false, 0, 0},
        {u"QLMForceUpdate-2026121-030405.log", false, 0, 0},
        {u"QLMForceUpdate-20261216_030405.log", false, 0, 0},
        {u"QLMForceUpdate-2026121x-030405.log", false, 0, 0},
        {u"QLMFOR~1.LOG", false, 0, 0},
        {u"", false, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(Narrow(c.name));
        // Preset to 77 so a refused name can be checked for leaving the output untouched.
        RunLogName name = {77, 77};
        EXPECT_EQ(ParseRunLogName(reinterpret_cast<const utf16_char*>(c.name), &name), c.bLog);
        if (c.bLog) {
            // The stamp is the date and time read as one decimal number, YYYYMMDDhhmmss.
            EXPECT_EQ(name.stamp, c.stamp);
            EXPECT_EQ(name.attempt, c.attempt);
        } else {
            EXPECT_EQ(name.stamp, 77u);
        }
    }
    // Every name the program makes reads back.
    for (uint32_t attempt : {1u, 2u, 37u}) {
        const std::u16string made = Name(kTime, attempt);
        RunLogName name;
        ASSERT_TRUE(ParseRunLogName(reinterpret_cast<const utf16_char*>(made.c_str()), &name));
        EXPECT_EQ(name.stamp, 20261216030405ULL);
        EXPECT_EQ(name.attempt, attempt);
    }
}

TEST(RunLogNames, TheNewestTenStay)
{
    struct Case {
        const char* what;
        std::vector<RunLogName> logs;
        size_t current;
        std::vector<bool> removed;
    };
    // Stamps rise by 100, one minute apart, all attempt 1, so index order is age order.
    auto stamps = [](int n) {
        std::vector<RunLogName> logs;
        for (int i = 0; i < n; ++i)
            logs.push_back({20261201000000ULL + static_cast<uint64_t>(i) * 100, 1});
        return logs;
    };
    std::vector<bool> first3(13, false);
    first3[0] = first3[1] = first3[2] = true;
    // The current log has the oldest stamp (the clock went back): it stays,
    // with the nine newest others.
    std::vector<RunLogName> backwards = stamps(12);
    backwards.push_back({20200101000000ULL, 1});
    std::vector<bool> backwardsRemoved(13, false);
    backwardsRemoved[0] = backwardsRemoved[1] = backwardsRemoved[2] = true;
    // Within one second the attempt number orders: 2 < 9 < 10.
    std::vector<RunLogName> attempts = {{20261216030405ULL, 10}, {20261216030405ULL, 1},
                                        {20261216030405ULL, 9}, {20261216030405ULL, 2}};
    // current is the index of the log just made; an index equal to the count means there is none.
    // The newest ten stay counting the current log, which stays even when its stamp is the oldest.
    const Case kCases[] = {
        {"fewer than ten", stamps(4), 3, std::vector<bool>(4, false)},
        {"exactly ten", stamps(10), 9, std::vector<bool>(10, false)},
        {"thirteen: the three oldest go", stamps(13), 12, first3},
        {"no current log: ten others stay", stamps(13), 13, first3},
        {"current log older than the rest", backwards, 12, backwardsRemoved},
        {"shuffled order", {{5, 1}, {1, 1}, {12, 1}, {3, 1}, {11, 1}, {2, 1}, {10, 1}, {4, 1},
                            {9, 1}, {8, 1}, {7, 1}, {6, 1}},
         2, {false, true, false, false, false, true, false, false, false, false, false, false}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Sixteen flags cover the largest case of thirteen logs.
        bool remove[16];
        // In the shuffled case the current log is index 2 with stamp 12. Of twelve logs the two
        // oldest, stamps 1 and 2 at indices 1 and 5, go.
        const size_t n = SelectRunLogsToDelete(c.logs.data(), c.logs.size(), c.current, 10, remove);
        size_t expectedCount = 0;
        for (size_t i = 0; i < c.logs.size(); ++i) {
            EXPECT_EQ(remove[i], c.removed[i]) << i;
            expectedCount += c.removed[i] ? 1 : 0;
        }
        EXPECT_EQ(n, expectedCount);
    }
    bool remove[4];
    // Keeping two of four logs from one second, with no current log (index 4): the plain name
    // (attempt 1) and -2 go, so attempts order as numbers, not as text.
    EXPECT_EQ(SelectRunLogsToDelete(attempts.data(), attempts.size(), 4, 2, remove), 2u);
    EXPECT_FALSE(remove[0]);  // -10
    EXPECT_TRUE(remove[1]);   // plain
    EXPECT_FALSE(remove[2]);  // -9
    EXPECT_TRUE(remove[3]);   // -2
}

TEST(RunLogLimits, SizeCapEndsWithOneNoteAndNeverPassesTheCap)
{
    const size_t note = std::strlen(kRunLogCapNote);
    // The cap is 200 bytes plus the note's length. Lines are admitted while the note still fits
    // after them, then the note once, then everything is dropped.
    CLogSizeCap cap(200 + note);
    EXPECT_EQ(cap.Admit(100), CLogSizeCap::kWrite);
    EXPECT_EQ(cap.Admit(100), CLogSizeCap::kWrite);   // exactly up to the note's room
    // After 200 bytes, one more byte would leave no room for the note, so the note takes its place
    // and the total meets the cap exactly.
    EXPECT_EQ(cap.Admit(1), CLogSizeCap::kWriteNote);
    EXPECT_EQ(cap.Admit(1), CLogSizeCap::kDrop);
    // After the note even an empty line is dropped, so the note stays last in the file.
    EXPECT_EQ(cap.Admit(0), CLogSizeCap::kDrop);
    EXPECT_EQ(cap.Written(), 200 + note);

    // With 1 MiB and lines of the longest length, the total stays under it.
    CLogSizeCap real(kRunLogSizeCap);
    uint64_t written = 0;
    int notes = 0;
    // 2000 lines of the longest length are more than 1 MiB, so the cap is surely reached.
    for (int i = 0; i < 2000; ++i) {
        switch (real.Admit(kLogLineCapacity)) {
        case CLogSizeCap::kWrite: written += kLogLineCapacity; break;
        case CLogSizeCap::kWriteNote: written += note; ++notes; break;
        case CLogSizeCap::kDrop: break;
        }
    }
    EXPECT_EQ(notes, 1);
    EXPECT_LE(written, kRunLogSizeCap);
    // Lines stop only when the next one would leave no room for the note, so the total ends within
    // one line and one note of the cap.
    EXPECT_GT(written, kRunLogSizeCap - kLogLineCapacity - note);
    EXPECT_EQ(written, real.Written());
}

TEST(RunLogLimits, ProgressPassesOncePerQuarter)
{
    CProgressLogGate gate;
    std::vector<uint32_t> passed;
    for (uint32_t received = 1000; received <= 100000; received += 1000) {
        // With a total of 100000 and reports every 1000 bytes, exactly one report passes at each
        // quarter: 25000, 50000, 75000 and 100000.
        if (gate.Pass(3, received, 100000))
            passed.push_back(received);
    }
    EXPECT_EQ(passed, (std::vector<uint32_t>{25000, 50000, 75000, 100000}));

    // One report of the whole body: one line; more than the total counts as
    // the whole.
    CProgressLogGate once;
    // 70000 received of 65536 counts as the whole, so it passes. The next report on the same row
    // has no mark left and is held.
    EXPECT_TRUE(once.Pass(4, 70000, 65536));
    EXPECT_FALSE(once.Pass(4, 80000, 65536));
    // Below a quarter: nothing.
    EXPECT_FALSE(once.Pass(5, 100, 65536));
    // Another row starts afresh; so does another total on the same row.
    EXPECT_TRUE(once.Pass(6, 65536, 65536));
    EXPECT_TRUE(once.Pass(6, 100, 200));

    // No total: 64 KiB and each doubling.
    CProgressLogGate unknown;
    std::vector<uint32_t> marks;
    for (uint32_t received = 16384; received <= 1048576; received += 16384) {
        // With no total, marks begin at 64 KiB and double: 65536, 131072, 262144, 524288 and
        // 1048576, checked in 16 KiB steps.
        if (unknown.Pass(7, received, 0))
            marks.push_back(received);
    }
    EXPECT_EQ(marks, (std::vector<uint32_t>{65536, 131072, 262144, 524288, 1048576}));
    // Near 4 GiB the doubling ends without overflow.
    CProgressLogGate huge;
    // 0xFFFFFFFF passes once. The repeat being held shows the next mark did not wrap round to a
    // small value.
    EXPECT_TRUE(huge.Pass(8, 0xFFFFFFFFu, 0));
    EXPECT_FALSE(huge.Pass(8, 0xFFFFFFFFu, 0));
}

TEST(RunLogMeanings, CommonErrorsAndEverySocketResult)
{
    EXPECT_STREQ(DescribeErrorCode(12029), "cannot connect to the server");
    EXPECT_STREQ(DescribeErrorCode(11001), "host not found");
    EXPECT_STREQ(DescribeErrorCode(32), "the file is in use by another program");
    // A code with no text gives nullptr rather than a placeholder string.
    EXPECT_EQ(DescribeErrorCode(123456), nullptr);
    std::vector<std::string> seen;
    // Socket results 0 and 2 to 9 each have their own text, distinct from one another and from
    // "unknown result"; result 1 has none.
    for (int result : {0, 2, 3, 4, 5, 6, 7, 8, 9}) {
        const std::string text = DescribeSocketClientResult(result);
        EXPECT_NE(text, "unknown result") << result;
        EXPECT_EQ(std::find(seen.begin(), seen.end(), text), seen.end()) << text;
        seen.push_back(text);
    }
    EXPECT_STREQ(DescribeSocketClientResult(1), "unknown result");
}

TEST(RunLogNames, OnlyAFileThatBeginsLikeARunLogIsDeleted)
{
    // The tool's own first line begins so.
    char line[kLogLineCapacity];
    const size_t length =
        FormatLogLineForTest(line, kTime, "QLMForceUpdate 1.0.0, content host \"%s\"", "h");
    // The tool's real first line, made by the same formatter, must be recognised.
    EXPECT_TRUE(LooksLikeRunLog(reinterpret_cast<const uint8_t*>(line), length));

    struct Case { const char* what; std::string head; bool bLog; };
    // The head is the time prefix, the tool's name and a space. Every byte must be present and
    // match, digits as digits, so a truncated, empty, foreign or binary file is never taken for a
    // log.
    const Case kCases[] = {
        {"exact head", "2026-12-16 03:04:05.067 QLMForceUpdate ", true},
        {"one byte short", "2026-12-16 03:04:05.067 QLMForceUpdate", false},
        {"letter for a digit", "2026-12-16 03:04:0x.067 QLMForceUpdate 1.0.0", false},
        {"another program", "2026-12-16 03:04:05.067 SomethingElse 1.0", false},
        {"no time", "QLMForceUpdate 1.0.0, content host", false},
        {"empty", "", false},
        {"binary", std::string(64, '\0'), false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LooksLikeRunLog(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()),
                  c.bLog);
    }
    // A null buffer is refused even when a size is given.
    EXPECT_FALSE(LooksLikeRunLog(nullptr, 100));
}
