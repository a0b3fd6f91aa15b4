// Names of the run logs and which old ones go.
//
// Each run writes QLMForceUpdate-YYYYMMDD-HHMMSS.log in the user's temporary
// folder, or QLMForceUpdate-YYYYMMDD-HHMMSS-N.log (N from 2) when that name
// is taken. Only names of exactly that form are ever counted or deleted.
//
// Platform-free; the folder listing and the deletion are in the Windows edge.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/wide_char.h"
#include "runlog/log_format.h"

// How many logs stay: this run's and the newest others.
const size_t kRunLogsKept = 10;

// Longest name, NUL included ("QLMForceUpdate-" 15, stamp 15, "-N" up to 11, ".log" 4).
const size_t kRunLogNameCapacity = 48;

// The name for `time` and attempt `attempt` (1 gives the plain name, 2 and
// up add "-N") into `out` (kRunLogNameCapacity units). False when attempt is
// 0 or a time field does not fit its digits.
bool FormatRunLogName(const LogTime& time, uint32_t attempt, utf16_char* out);

// A run log's place in time: its stamp (YYYYMMDDHHMMSS as a number) and
// attempt number.
struct RunLogName
{
    uint64_t stamp;
    uint32_t attempt;
};

// Reads a file name. False unless it has exactly the form above (case
// included, N without leading zeros and from 2 up).
bool ParseRunLogName(const utf16_char* name, RunLogName* out);

// What every run log begins with: the first line's time and the program's
// name ("YYYY-MM-DD HH:MM:SS.mmm QLMForceUpdate "), kRunLogHeadBytes bytes.
const size_t kRunLogHeadBytes = 39;

// True when the `count` bytes at `head` (a file's start) begin like a run
// log. Only such a file is deleted as an old log, so a name that leads to
// some other file never costs that file.
bool LooksLikeRunLog(const uint8_t* head, size_t count);

// Marks which of `count` logs to delete so that the newest `keep` stay, the
// one at `current` (this run's, or count when none) always among them.
// Newer means a later stamp, then a higher attempt number. Fills
// `remove[count]` and returns how many are marked.
size_t SelectRunLogsToDelete(const RunLogName* logs, size_t count, size_t current, size_t keep,
                             bool* remove);
