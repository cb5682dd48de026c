#pragma once
// The work of a cohort batch on the studies of one shard: choose each study's series, replay the
// routine on it and write it as one case of the dataset, one study at a time or several at once
// in worker processes (the volume and mask are process-wide, so each worker is a process).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "routine/auto_routine.h"
#include "batch/batch_dataset.h"

namespace batch {

// The series a study contributes: the one with the most images, the first in scan order on a tie.
struct StudySeries {
    bool ok = false;
    std::string why;    // when not ok
    std::string label;  // as the series window names it
    std::vector<std::string> files;
    uint64_t voxels = 0;
};
StudySeries ChooseStudySeries(const std::string& studyDir);

struct StudyWork {
    std::string caseName;
    StudySeries series;
};

struct StudyOutcome {
    std::string caseName;
    bool ok = false;
    std::string message;  // why it failed
    double seconds = 0;
};

struct BatchWork {
    routine::AutoRoutine routine;
    std::vector<BatchLabel> labels;
    DatasetFolder folder;
};

// Loads the series as the current volume, replays the routine's image and AI steps on it and
// writes the case's image, then its label file (an all-background label when the mask is empty,
// so that the case counts as complete).
StudyOutcome ProcessStudy(const BatchWork& work, const StudyWork& study);

// Memory a study is expected to need while the routine is replayed on it, in bytes.
uint64_t StudyMemoryNeed(const StudySeries& series, const routine::AutoRoutine& routine);
// Memory the system can still give, in bytes (MemAvailable); 0 when unknown.
uint64_t AvailableMemory();

// Processes the studies with `jobs` at a time (jobs > 1: that many worker processes), calling
// `report` on this thread once per study as each one ends.
void ProcessStudies(const BatchWork& work, const std::vector<StudyWork>& studies, int32_t jobs,
                    const std::function<void(const StudyOutcome&)>& report);

}  // namespace batch
