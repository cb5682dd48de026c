#pragma once
// Routine files (".asd"): a text layout written as version 3 and read as version 2 or 3. Reading
// is tolerant in the manner of stream extraction: a value that cannot be read reads as 0 or
// empty and ends the reading of further values, while counts already read still bound the lists.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "routine/auto_routine.h"

namespace routine {

inline constexpr char RoutineHeaderV3[] = "AUTO_ROUTINE_FILE_V3";
inline constexpr char RoutineHeaderV2[] = "AUTO_ROUTINE_FILE_V2";

// Lines end in CR LF. `programDir` is the folder model paths are stored relative to (default:
// the executable's).
void WriteRoutine(std::ostream& out, const AutoRoutine& routine, const std::string& programDir = {});
// Replaces `routine` (emptied first, even when the header is wrong). `sizeLimit` bounds every
// count read: no larger count can come from a file of that many bytes. false: wrong header.
bool ReadRoutine(std::istream& in, AutoRoutine& routine, uint64_t sizeLimit, const std::string& programDir = {});

// No list in a routine file is longer than this; a larger count is damage.
inline constexpr uint64_t MaxRoutineCount = uint64_t(1) << 20;

// false when the file cannot be opened (the routine is then unchanged) or has a wrong header
// (the routine is then empty). Counts are bounded by the file's size and MaxRoutineCount.
bool ReadRoutineFile(const std::string& path, AutoRoutine& routine, const std::string& programDir = {});
// false when the file cannot be opened for writing.
bool WriteRoutineFile(const std::string& path, const AutoRoutine& routine, const std::string& programDir = {});

// "Saves/<routineFileName>" into / from the process-wide routine.
void LoadRoutineFile();
void SaveRoutineFile();

}  // namespace routine
