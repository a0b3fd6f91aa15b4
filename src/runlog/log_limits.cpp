/*
 * CLogSizeCap counts the bytes written against a cap. CProgressLogGate remembers the last progress
 * step passed for the current download.
 */
#include "runlog/log_limits.h"

#include <cstring>

const char kRunLogCapNote[] = "(the log has reached its size limit; later lines are not written)\n";

CLogSizeCap::Decision CLogSizeCap::Admit(size_t length)
{
    if (m_bFull)
        return kDrop;
    const uint64_t note = std::strlen(kRunLogCapNote);
    // Room for the note is kept after every admitted line, so the note always fits once a line is
    // refused, unless the cap is smaller than the note.
    if (m_written + length + note <= m_cap) {
        m_written += length;
        return kWrite;
    }
    m_bFull = true;
    if (m_written + note <= m_cap) {
        m_written += note;
        return kWriteNote;
    }
    return kDrop;
}

bool CProgressLogGate::Pass(int row, uint32_t received, uint32_t total)
{
    if (row != m_row || total != m_total) {
        m_row = row;
        m_total = total;
        m_step = 0;
    }
    uint32_t step;
    if (total != 0) {
        // The 64-bit product cannot overflow. With total 1000, received 260 gives step 1. With no
        // total, 200 KiB passes the 64 and 128 KiB marks and gives step 2.
        const uint64_t quarters = static_cast<uint64_t>(received) * 4 / total;
        step = quarters > 4 ? 4 : static_cast<uint32_t>(quarters);
    } else {
        step = 0;
        for (uint64_t mark = 64 * 1024; received >= mark; mark *= 2)
            ++step;
    }
    if (step <= m_step)
        return false;
    m_step = step;
    return true;
}
