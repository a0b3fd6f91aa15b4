// The two limits on what the run log writes: its size, and how often a
// download's progress is written.
//
// Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>

// One log holds at most this many bytes.
const uint64_t kRunLogSizeCap = 1024 * 1024;

// The last line of a log that reached its cap.
extern const char kRunLogCapNote[];

// Decides line by line what fits under a size cap. Lines are admitted while
// they leave room for the note; the first line that does not is replaced by
// the note, and every later one is dropped.
class CLogSizeCap
{
public:
    enum Decision { kWrite, kWriteNote, kDrop };

    explicit CLogSizeCap(uint64_t cap) : m_cap(cap), m_written(0), m_bFull(false) {}

    // What to do with a line of `length` bytes; counts what is written.
    Decision Admit(size_t length);

    uint64_t Written() const { return m_written; }

private:
    uint64_t m_cap;
    uint64_t m_written;
    bool m_bFull;
};

// Passes at most one progress line per quarter of a download. The first
// report that reaches 25, 50, 75 and 100 % of a known total passes; with no
// total (0), the first that reaches 64 KiB and each doubling after it. A new
// download (another row or another total) starts afresh.
class CProgressLogGate
{
public:
    CProgressLogGate() : m_row(-1), m_total(0), m_step(0) {}

    bool Pass(int row, uint32_t received, uint32_t total);

private:
    int m_row;
    uint32_t m_total;
    uint32_t m_step;
};
