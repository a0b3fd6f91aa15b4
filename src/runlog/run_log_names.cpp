/*
 * Builds and reads run-log file names and decides which old logs go, without touching any file.
 * FormatRunLogName writes the name a run tries. ParseRunLogName turns a listed name back into a
 * stamp and attempt number, which Newer orders. SelectRunLogsToDelete ranks those pairs so only
 * the newest stay, and LooksLikeRunLog checks a file's first bytes before it may be deleted.
 */
#include "runlog/run_log_names.h"

namespace {

const char kPrefix[] = "QLMForceUpdate-";
const char kSuffix[] = ".log";

bool IsDigit(utf16_char c)
{
    return c >= '0' && c <= '9';
}

// Writes `value` as exactly `digits` decimal digits; false if it needs more.
bool PutDigits(utf16_char*& out, uint32_t value, unsigned digits)
{
    // Fills from the rightmost place, so 7 in 2 digits gives "07", while 123 in 2 digits writes
    // "23" and returns false because 1 is left.
    for (unsigned i = digits; i > 0; --i) {
        out[i - 1] = static_cast<utf16_char>('0' + value % 10);
        value /= 10;
    }
    out += digits;
    return value == 0;
}

bool PutAscii(utf16_char*& out, const char* text)
{
    for (; *text != '\0'; ++text)
        *out++ = static_cast<utf16_char>(*text);
    return true;
}

bool Newer(const RunLogName& a, const RunLogName& b)
{
    // Comparing stamps as numbers keeps time order, since YYYYMMDDHHMMSS puts the larger units
    // first.
    return a.stamp != b.stamp ? a.stamp > b.stamp : a.attempt > b.attempt;
}

} // namespace

bool FormatRunLogName(const LogTime& time, uint32_t attempt, utf16_char* out)
{
    out[0] = 0;
    if (attempt == 0)
        return false;
    utf16_char* p = out;
    PutAscii(p, kPrefix);
    bool bFits = PutDigits(p, time.year, 4) && PutDigits(p, time.month, 2) &&
                 PutDigits(p, time.day, 2);
    *p++ = '-';
    bFits = bFits && PutDigits(p, time.hour, 2) && PutDigits(p, time.minute, 2) &&
            PutDigits(p, time.second, 2);
    if (!bFits) {
        out[0] = 0;
        return false;
    }
    // Attempt 1 gets no suffix; for attempt 12 the loop counts 2 digits and writes "-12".
    if (attempt > 1) {
        *p++ = '-';
        unsigned digits = 1;
        for (uint32_t v = attempt; v >= 10; v /= 10)
            ++digits;
        PutDigits(p, attempt, digits);
    }
    PutAscii(p, kSuffix);
    *p = 0;
    return true;
}

bool ParseRunLogName(const utf16_char* name, RunLogName* out)
{
    const utf16_char* p = name;
    for (const char* q = kPrefix; *q != '\0'; ++q, ++p) {
        if (*p != static_cast<utf16_char>(*q))
            return false;
    }
    uint64_t stamp = 0;
    // Eight date digits, a dash at index 8, then six time digits; the stamp takes the 14 digits as
    // one number.
    for (int i = 0; i < 15; ++i, ++p) {
        if (i == 8) {
            if (*p != '-')
                return false;
            continue;
        }
        if (!IsDigit(*p))
            return false;
        stamp = stamp * 10 + static_cast<uint64_t>(*p - '0');
    }
    uint32_t attempt = 1;
    if (*p == '-') {
        ++p;
        // Rejecting a leading zero gives each attempt one spelling, the one FormatRunLogName
        // writes.
        if (!IsDigit(*p) || *p == '0')
            return false;
        uint64_t n = 0;
        while (IsDigit(*p)) {
            n = n * 10 + static_cast<uint64_t>(*p++ - '0');
            if (n > 0xFFFFFFFFu)
                return false;
        }
        // "-1" is refused because the plain name already stands for attempt 1.
        if (n < 2)
            return false;
        attempt = static_cast<uint32_t>(n);
    }
    for (const char* q = kSuffix; *q != '\0'; ++q, ++p) {
        if (*p != static_cast<utf16_char>(*q))
            return false;
    }
    if (*p != 0)
        return false;
    out->stamp = stamp;
    out->attempt = attempt;
    return true;
}

bool LooksLikeRunLog(const uint8_t* head, size_t count)
{
    // 'D' stands for a digit; everything else must match as it stands.
    static const char kForm[] = "DDDD-DD-DD DD:DD:DD.DDD QLMForceUpdate ";
    static_assert(sizeof(kForm) - 1 == kRunLogHeadBytes, "head length");
    if (head == nullptr || count < kRunLogHeadBytes)
        return false;
    for (size_t i = 0; i < kRunLogHeadBytes; ++i) {
        if (kForm[i] == 'D' ? !IsDigit(head[i]) : head[i] != static_cast<uint8_t>(kForm[i]))
            return false;
    }
    return true;
}

size_t SelectRunLogsToDelete(const RunLogName* logs, size_t count, size_t current, size_t keep,
                             bool* remove)
{
    const bool bCurrent = current < count;
    // Places left for the others once this run's log has its own.
    const size_t othersKept = bCurrent ? (keep > 0 ? keep - 1 : 0) : keep;
    size_t removed = 0;
    for (size_t i = 0; i < count; ++i) {
        remove[i] = false;
        if (i == current)
            continue;
        // Rank among the others: how many of them are newer (an equal one
        // counts as newer, so duplicates never keep more than `keep`).
        size_t newer = 0;
        for (size_t j = 0; j < count; ++j) {
            if (j != i && j != current && !Newer(logs[i], logs[j]))
                ++newer;
        }
        // With othersKept 2 and three distinct others, the newest has 0 newer, the next 1, and the
        // oldest 2, so only the oldest is marked; the loop is quadratic in count.
        if (newer >= othersKept) {
            remove[i] = true;
            ++removed;
        }
    }
    return removed;
}
