/*
 * Renders run-log text into fixed caller buffers. CTextOut is the single sink: every write goes
 * through its Put calls, which stop taking bytes once the limit is hit and let Finish close the
 * text with "..." and a NUL. FormatInto walks a printf-like format, reads the arguments in format
 * order and sends every %s, %ls and %c value through the escaping helpers, which check UTF-8 with
 * Utf8SequenceLength and cut long values. FormatLogMessage formats one message, and FormatLogLine
 * puts a fixed-width timestamp in front of it and turns the message's NUL into the newline.
 */
#include "runlog/log_format.h"

#include <cstring>

namespace {

// Finish appends this to a cut text. Its sizeof, 4, is the room CTextOut keeps back for these
// three bytes and the NUL.
const char kCutMark[] = "...";

// Text into a fixed buffer. Once a write would pass the limit the text is
// marked cut and nothing more is taken; Finish then adds "..." in the room
// kept for it, and the NUL.
class CTextOut
{
public:
    // `capacity` counts every byte, the NUL included; at least 4.
    CTextOut(char* buffer, size_t capacity)
        : m_buffer(buffer), m_limit(capacity - sizeof(kCutMark)), m_length(0), m_bCut(false)
    {
    }

    // Every other write ends here, so this check alone enforces the limit. Once m_bCut is set,
    // every later byte is refused even if it would still fit, so the text kept is always a prefix.
    void Put(char c)
    {
        if (m_bCut || m_length >= m_limit) {
            m_bCut = true;
            return;
        }
        m_buffer[m_length++] = c;
    }

    void Put(const char* text, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            Put(text[i]);
    }

    void Put(const char* text) { Put(text, std::strlen(text)); }

    void PutHexByte(uint8_t byte)
    {
        static const char kDigits[] = "0123456789ABCDEF";
        // All four bytes or none, so a cut never leaves half an escape.
        if (m_bCut || m_length + 4 > m_limit) {
            m_bCut = true;
            return;
        }
        // Each Put below checks the limit again, but after the four-byte test above all four are
        // taken.
        Put('\\');
        Put('x');
        Put(kDigits[byte >> 4]);
        Put(kDigits[byte & 15]);
    }

    // Writes `value` in `base` with an optional '-', padded to `width`. Left-justified text is
    // followed by spaces. Otherwise zero padding goes after the sign and space padding before it,
    // so -5 in width 4 gives "-005" zero-padded and "  -5" space-padded.
    void PutNumber(uint64_t value, bool bNegative, unsigned base, bool bUpper, unsigned width,
                   bool bZeroPad, bool bLeft = false)
    {
        const char* digits = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
        // The digits are collected least significant first and written back in reverse. 24 holds
        // the 20 decimal digits of the largest uint64_t.
        char text[24];
        size_t n = 0;
        do {
            text[n++] = digits[value % base];
            value /= base;
        } while (value != 0);
        // `length` counts the sign too, so a width no larger than sign plus digits adds no
        // padding.
        size_t length = n + (bNegative ? 1 : 0);
        if (bLeft) {
            if (bNegative)
                Put('-');
            while (n > 0)
                Put(text[--n]);
            for (; width > length; --width)
                Put(' ');
            return;
        }
        if (bNegative && bZeroPad)
            Put('-');
        for (; width > length; --width)
            Put(bZeroPad ? '0' : ' ');
        if (bNegative && !bZeroPad)
            Put('-');
        while (n > 0)
            Put(text[--n]);
    }

    // Returns the length without the NUL. The cut mark and the NUL land in the room the
    // constructor kept past m_limit. With capacity 32 the text stops at 28 bytes, and a cut text
    // ends at 31 bytes plus the NUL.
    size_t Finish()
    {
        if (m_bCut) {
            std::memcpy(m_buffer + m_length, kCutMark, sizeof(kCutMark) - 1);
            m_length += sizeof(kCutMark) - 1;
        }
        m_buffer[m_length] = '\0';
        return m_length;
    }

private:
    char* m_buffer;
    // The number of bytes Put may write: the capacity minus the four kept for the cut mark and the
    // NUL.
    size_t m_limit;
    size_t m_length;
    // Set by the first refused write. From then on every write is refused, and Finish appends the
    // mark.
    bool m_bCut;
};

// True for a UTF-8 continuation byte, 10xxxxxx.
bool IsContinuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at p (1 to 4), or 0 when the byte at p
// does not start one within `available` bytes. Overlong forms, surrogates
// and code points above U+10FFFF are invalid.
size_t Utf8SequenceLength(const uint8_t* p, size_t available)
{
    const uint8_t c = p[0];
    if (c < 0x80)
        return 1;
    // 0x80-0xBF are stray continuation bytes, and 0xC0/0xC1 could only start overlong two-byte
    // forms.
    if (c < 0xC2)
        return 0;
    // Every branch tests `available` before it reads p[1] to p[3]. A sequence cut off by the end
    // of the value therefore reads no byte past it and counts as invalid.
    if (c < 0xE0)
        return available >= 2 && IsContinuation(p[1]) ? 2 : 0;
    if (c < 0xF0) {
        // After E0 the second byte must be at least A0, because anything lower is overlong. After
        // ED it must be at most 9F, because anything higher encodes the surrogates U+D800-U+DFFF.
        const uint8_t lo = c == 0xE0 ? 0xA0 : 0x80;
        const uint8_t hi = c == 0xED ? 0x9F : 0xBF;
        return available >= 3 && p[1] >= lo && p[1] <= hi && IsContinuation(p[2]) ? 3 : 0;
    }
    if (c < 0xF5) {
        // After F0 the second byte must be at least 90, because anything lower is overlong. After
        // F4 it must be at most 8F, because anything higher passes U+10FFFF. Lead bytes F5 and up
        // fall through to 0.
        const uint8_t lo = c == 0xF0 ? 0x90 : 0x80;
        const uint8_t hi = c == 0xF4 ? 0x8F : 0xBF;
        return available >= 4 && p[1] >= lo && p[1] <= hi && IsContinuation(p[2]) &&
                       IsContinuation(p[3])
                   ? 4
                   : 0;
    }
    return 0;
}

// Writes `count` bytes as an escaped value (see log_format.h), uncut.
void PutEscaped(CTextOut& out, const uint8_t* p, size_t count)
{
    // Goes one character at a time. An invalid byte is escaped alone and the scan resumes at the
    // next byte, so one bad byte never swallows the valid text after it.
    size_t i = 0;
    while (i < count) {
        const uint8_t c = p[i];
        const size_t length = Utf8SequenceLength(p + i, count - i);
        if (length == 0) {
            out.PutHexByte(c);
            ++i;
            continue;
        }
        if (length == 1) {
            // A backslash is escaped only when 'x' follows it directly, so "a\x" becomes "a\x5Cx"
            // while "C:\temp" stays as it is.
            const bool bEscape = c < 0x20 || c == 0x7F || c == '"' ||
                                 (c == '\\' && i + 1 < count && p[i + 1] == 'x');
            if (bEscape)
                out.PutHexByte(c);
            else
                out.Put(static_cast<char>(c));
        } else if (length == 2 && c == 0xC2 && p[i + 1] < 0xA0) {
            // U+0080-U+009F: control characters too.
            out.PutHexByte(c);
            out.PutHexByte(p[i + 1]);
        } else {
            out.Put(reinterpret_cast<const char*>(p + i), length);
        }
        i += length;
    }
}

// `count` is the value's full length, and it is the number reported in the suffix when the value
// is cut.
void PutByteValue(CTextOut& out, const char* text, size_t count)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    if (count <= kLogValueLimit) {
        PutEscaped(out, p, count);
        return;
    }
    // Cut before a continuation byte, at most three bytes back, so the last
    // character kept is whole.
    size_t kept = kLogValueLimit;
    // p[kept] can be read because count exceeds the limit. For example, a three-byte character at
    // bytes 299-301 makes p[300] a continuation byte, so kept drops to 299 and the value stops
    // before that character. kept never goes below 297.
    while (kept > kLogValueLimit - 3 && IsContinuation(p[kept]))
        --kept;
    PutEscaped(out, p, kept);
    out.Put("...(");
    out.PutNumber(count, false, 10, false, 0, false);
    out.Put(" bytes)");
}

// UTF-16 to UTF-8 up to kLogValueLimit bytes, then escaped like any value.
// A lone surrogate is encoded as its own three bytes, which are not valid
// UTF-8 and so come out as \xNN escapes.
void PutWideValue(CTextOut& out, const utf16_char* text, size_t units)
{
    // The UTF-8 form is built here first, capped at kLogValueLimit bytes, and then escaped in one
    // pass.
    uint8_t bytes[kLogValueLimit];
    size_t length = 0;
    size_t i = 0;
    while (i < units) {
        uint32_t code = static_cast<uint16_t>(text[i]);
        size_t used = 1;
        // A high surrogate combines only with a low one that follows it. For example, D83D DE00
        // gives 0x1F600, which is written as four bytes. Any other unit is encoded alone.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units) {
            const uint32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                used = 2;
            }
        }
        uint8_t encoded[4];
        size_t n;
        if (code < 0x80) {
            encoded[0] = static_cast<uint8_t>(code);
            n = 1;
        } else if (code < 0x800) {
            encoded[0] = static_cast<uint8_t>(0xC0 | (code >> 6));
            encoded[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
            n = 2;
        } else if (code < 0x10000) {
            encoded[0] = static_cast<uint8_t>(0xE0 | (code >> 12));
            encoded[1] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
            encoded[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
            n = 3;
        } else {
            encoded[0] = static_cast<uint8_t>(0xF0 | (code >> 18));
            encoded[1] = static_cast<uint8_t>(0x80 | ((code >> 12) & 0x3F));
            encoded[2] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
            encoded[3] = static_cast<uint8_t>(0x80 | (code & 0x3F));
            n = 4;
        }
        // A character that would not fit whole ends the conversion and leaves i short of `units`,
        // which adds the suffix below.
        if (length + n > sizeof(bytes))
            break;
        std::memcpy(bytes + length, encoded, n);
        length += n;
        i += used;
    }
    PutEscaped(out, bytes, length);
    // The number reported is `units`: the UTF-16 units up to the NUL or the precision, not the
    // bytes kept.
    if (i < units) {
        out.Put("...(");
        out.PutNumber(units, false, 10, false, 0, false);
        out.Put(" characters)");
    }
}

// The length up to the first NUL, but at most `limit`, so a %.*s precision also bounds how far an
// unterminated string is read.
size_t BoundedLength(const char* text, size_t limit)
{
    size_t n = 0;
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}

size_t BoundedLength(const utf16_char* text, size_t limit)
{
    size_t n = 0;
    while (n < limit && text[n] != 0)
        ++n;
    return n;
}

// hh and h stay kLengthInt, because such arguments arrive promoted to int.
enum LengthModifier { kLengthInt, kLengthLong, kLengthLongLong, kLengthSize };

// Arguments are read strictly in the order the format names them, one va_arg per conversion. An
// unknown conversion ends the walk before any argument is misread.
void FormatInto(CTextOut& out, const char* format, va_list args)
{
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        const char* const start = p++;
        bool bZeroPad = false;
        bool bLeft = false;
        // '+', ' ' and '#' are accepted and ignored. '-' overrides '0', since the conversions
        // receive bZeroPad && !bLeft.
        while (*p == '0' || *p == '-' || *p == '+' || *p == ' ' || *p == '#') {
            if (*p == '0')
                bZeroPad = true;
            else if (*p == '-')
                bLeft = true;
            ++p;
        }
        unsigned width = 0;
        while (*p >= '0' && *p <= '9' && width < 100)
            width = width * 10 + static_cast<unsigned>(*p++ - '0');
        bool bPrecision = false;
        size_t precision = 0;
        if (*p == '.') {
            ++p;
            bPrecision = true;
            if (*p == '*') {
                const int n = va_arg(args, int);
                // A negative '*' precision counts as 0, so nothing of the string is printed.
                precision = n < 0 ? 0 : static_cast<size_t>(n);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9' && precision < 100000)
                    precision = precision * 10 + static_cast<size_t>(*p++ - '0');
            }
        }
        LengthModifier length = kLengthInt;
        if (*p == 'h') {
            ++p;
            if (*p == 'h')
                ++p;
        } else if (*p == 'l') {
            ++p;
            length = kLengthLong;
            if (*p == 'l') {
                ++p;
                length = kLengthLongLong;
            }
        } else if (*p == 'z') {
            ++p;
            length = kLengthSize;
        }

        // A format that ends in '%' leaves conversion at '\0', which takes the unknown branch:
        // "abc%" writes "abc%" and stops.
        const char conversion = *p;
        if (conversion == '%') {
            out.Put('%');
            ++p;
        } else if (conversion == 'd' || conversion == 'i') {
            long long value;
            if (length == kLengthLongLong)
                value = va_arg(args, long long);
            else if (length == kLengthLong)
                value = va_arg(args, long);
            else if (length == kLengthSize)
                value = static_cast<long long>(va_arg(args, size_t));
            else
                value = va_arg(args, int);
            const bool bNegative = value < 0;
            // The negation is done in unsigned arithmetic, so the most negative long long stays
            // exact: its magnitude, 9223372036854775808, fits in uint64_t.
            const uint64_t magnitude = bNegative ? 0 - static_cast<uint64_t>(value)
                                                 : static_cast<uint64_t>(value);
            out.PutNumber(magnitude, bNegative, 10, false, width, bZeroPad && !bLeft, bLeft);
            ++p;
        } else if (conversion == 'u' || conversion == 'x' || conversion == 'X') {
            uint64_t value;
            if (length == kLengthLongLong)
                value = va_arg(args, unsigned long long);
            else if (length == kLengthLong)
                value = va_arg(args, unsigned long);
            else if (length == kLengthSize)
                value = va_arg(args, size_t);
            else
                value = va_arg(args, unsigned int);
            out.PutNumber(value, false, conversion == 'u' ? 10 : 16, conversion == 'X', width,
                          bZeroPad && !bLeft, bLeft);
            ++p;
        } else if (conversion == 'c') {
            // %c goes through the value path, so a newline argument comes out as \x0A.
            const char c = static_cast<char>(va_arg(args, int));
            PutByteValue(out, &c, 1);
            ++p;
        } else if (conversion == 's' && length == kLengthLong) {
            const utf16_char* text = va_arg(args, const utf16_char*);
            // A null pointer prints "(null)" unescaped. A precision limits how many units or bytes
            // are read.
            if (text == nullptr)
                out.Put("(null)");
            else
                PutWideValue(out, text, BoundedLength(text, bPrecision ? precision : SIZE_MAX));
            ++p;
        } else if (conversion == 's') {
            const char* text = va_arg(args, const char*);
            if (text == nullptr)
                out.Put("(null)");
            else
                PutByteValue(out, text, BoundedLength(text, bPrecision ? precision : SIZE_MAX));
            ++p;
        } else {
            // Not a conversion this formatter knows: the rest of the format
            // is copied as it stands, since reading on would take the wrong
            // arguments.
            out.Put(start);
            return;
        }
    }
}

void PutTwoDigits(CTextOut& out, unsigned value)
{
    out.PutNumber(value, false, 10, false, 2, true);
}

} // namespace

// Formats from a copy of `args`, so this call does not advance the caller's va_list. A null format
// gives an empty message.
size_t FormatLogMessage(char* out, size_t capacity, const char* format, va_list args)
{
    CTextOut text(out, capacity);
    va_list copy;
    va_copy(copy, args);
    FormatInto(text, format != nullptr ? format : "", copy);
    va_end(copy);
    return text.Finish();
}

size_t FormatLogLine(char* out, const LogTime& time, const char* format, va_list args)
{
    // The time takes a fixed 24 bytes; values out of range are cut.
    char stamp[32];
    CTextOut text(stamp, sizeof(stamp));
    // Every field is reduced modulo its range and zero-padded to a fixed width. For example, month
    // 7 gives "07", millisecond 42 gives "042" and year 12345 gives "2345".
    text.PutNumber(time.year % 10000, false, 10, false, 4, true);
    text.Put('-');
    PutTwoDigits(text, time.month % 100);
    text.Put('-');
    PutTwoDigits(text, time.day % 100);
    text.Put(' ');
    PutTwoDigits(text, time.hour % 100);
    text.Put(':');
    PutTwoDigits(text, time.minute % 100);
    text.Put(':');
    PutTwoDigits(text, time.second % 100);
    text.Put('.');
    text.PutNumber(time.millisecond % 1000, false, 10, false, 3, true);
    text.Put(' ');
    const size_t stampLength = text.Finish();
    // Only the stamp's bytes are copied, not its NUL, and the message is written right after them.
    std::memcpy(out, stamp, stampLength);

    // The message's NUL becomes the newline.
    const size_t messageLength =
        FormatLogMessage(out + stampLength, kLogLineCapacity - stampLength, format, args);
    // `out` must hold kLogLineCapacity bytes. The message gets the capacity the stamp leaves, so
    // its NUL falls at most on the last byte, and that byte becomes the '\n'. A cut message gives
    // 24 + 2023 + 1 = 2048.
    out[stampLength + messageLength] = '\n';
    return stampLength + messageLength + 1;
}
