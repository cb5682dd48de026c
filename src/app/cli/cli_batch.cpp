// `quorvel routine batch ROUTINE.asd STUDY_DIR... --out DATASET_DIR [--value GROUP=V ...]
//  [--shard K/N | --shard-count N] [--jobs J]`: a cohort of DICOM studies becomes an nnU-Net v2
// training set, one case per study; restartable, and shardable over an array job.
// `quorvel dataset finalize DATASET_DIR`: rewrites its dataset.json from the complete cases.
// Exit status: 2 for unusable arguments (nothing done), 1 when work failed.

#include "app/cli/cli_batch.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <filesystem>
#include <system_error>
#include <variant>

#include "app/cli/cli_command.h"
#include "batch/batch_dataset.h"
#include "batch/batch_plan.h"
#include "batch/batch_run.h"
#include "routine/routine_file.h"

namespace cli {

namespace {

// Returned on its own when routine, study or --out is missing, and appended to the complaint about
// an unknown option.
constexpr char BatchUsage[] =
    "usage: quorvel routine batch ROUTINE.asd STUDY_DIR... --out DATASET_DIR [--value GROUP=V ...]\n"
    "                             [--shard K/N | --shard-count N] [--jobs J]";

// Bounds --jobs and --shard-count to 1..999999.
bool ParsePositive(const std::string& text, int32_t& value) { return ParseInteger(text, 1, 999999, value); }

// shardCount 0 means --shard-count was not given; shardText keeps "K/N" unparsed until PlanBatch.
struct BatchOptions {
    std::string routinePath, out, shardText;
    std::vector<std::string> studies, values;
    int32_t jobs = 1, shardCount = 0;
};

// args[0] is "batch". The first word not starting with "--" is the routine and the rest are study
// folders; an option given as the last word has no value and is reported as unexpected. "return
// error = ..., false" sets the message and returns false.
bool ParseBatchOptions(const std::vector<std::string>& args, BatchOptions& o, std::string& error) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--out" && hasValue) o.out = args[++i];
        else if (a == "--value" && hasValue) o.values.push_back(args[++i]);
        else if (a == "--shard" && hasValue) o.shardText = args[++i];
        else if (a == "--shard-count" && hasValue) {
            if (!ParsePositive(args[++i], o.shardCount)) return error = "--shard-count takes a number >= 1", false;
        } else if (a == "--jobs" && hasValue) {
            if (!ParsePositive(args[++i], o.jobs)) return error = "--jobs takes a number >= 1", false;
        } else if (a.rfind("--", 0) == 0) return error = "unexpected argument '" + a + "'\n" + BatchUsage, false;
        else if (o.routinePath.empty()) o.routinePath = a;
        else o.studies.push_back(a);
    }
    if (o.routinePath.empty() || o.studies.empty() || o.out.empty()) return error = BatchUsage, false;
    // The two shard options are mutually exclusive; neither is required.
    if (!o.shardText.empty() && o.shardCount > 0) return error = "give --shard or --shard-count, not both", false;
    return true;
}

// One line per study; on a terminal an overall bar is kept on the last line.
class BatchProgress {
public:
    // The bar is drawn only when stdout is a terminal; redirected output gets plain lines only.
    explicit BatchProgress(size_t total) : total_(total), bar_(::isatty(STDOUT_FILENO) == 1) {}
    void Line(const std::string& text) {
        // "\r\033[K" returns to the line's start and erases it, so the text replaces the bar and
        // the bar is redrawn below it.
        if (bar_) std::printf("\r\033[K");
        std::printf("%s\n", text.c_str());
        DrawBar();
    }
    void StudyEnded() {
        ++done_;
        DrawBar();
    }
    void Finish() {
        if (bar_ && total_ > 0) std::printf("\r\033[K");
        std::fflush(stdout);
    }

private:
    void DrawBar() {
        if (bar_ && total_ > 0) {
            constexpr size_t Width = 30;
            // For 7 of 20 studies done, 7 * 30 / 20 = 10 '#' and 20 spaces. The total_ > 0 test
            // keeps a shard with no studies from dividing by zero.
            const size_t filled = done_ * Width / total_;
            std::printf("\r\033[K[%s%s] %zu/%zu", std::string(filled, '#').c_str(), std::string(Width - filled, ' ').c_str(),
                        done_, total_);
        }
        std::fflush(stdout);
    }
    size_t total_, done_ = 0;
    bool bar_;
};

// 12.345 seconds becomes "12.3 s".
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// Everything decided before any study is touched; false (after printing why) on unusable arguments.
bool PlanBatch(const BatchOptions& o, batch::BatchWork& work, std::vector<std::string>& caseNames, batch::Shard& shard) {
    std::string error;
    const auto refuse = [](const std::string& message) { return UsageError(message), false; };
    // The routine is read first because the labels and the AI steps checked next come from it.
    if (!routine::ReadRoutineFile(o.routinePath, work.routine))
        return refuse(o.routinePath + " is not a readable routine file");
    if (!batch::BatchLabels(work.routine.groups, o.values, work.labels, error)) return refuse(error);
    for (const routine::ImageStep& step : work.routine.imageSteps) {
        const auto* aiStep = std::get_if<routine::AiStepParams>(&step.params);
        std::error_code ec;
        // The error_code overload keeps a filesystem error from throwing; such a path counts as
        // missing.
        if (aiStep && !std::filesystem::is_regular_file(aiStep->modelPath, ec))
            return refuse("the routine's AI model \"" + aiStep->modelPath + "\" does not exist");
    }
    for (const std::string& study : o.studies) {
        std::error_code ec;
        if (!std::filesystem::is_directory(study, ec)) return refuse("study folder " + study + " does not exist");
    }
    // Case names are made for all studies, not just this shard, so a shard position indexes both
    // o.studies and caseNames.
    if (!batch::CaseNamesOfStudies(o.studies, caseNames, error)) return refuse(error);
    // An explicit --shard is used as given; otherwise the shard comes from the process
    // environment, with --shard-count passed along (0 when absent).
    const bool sharded = !o.shardText.empty()
                             ? batch::ParseShard(o.shardText, shard, error)
                             : batch::ShardFromEnvironment(batch::ProcessEnvironment(), o.shardCount, shard, error);
    if (!sharded) return refuse(error);
    work.folder.root = o.out;
    return true;
}

}  // namespace

int RunRoutineBatch(const std::vector<std::string>& args) {
    BatchOptions o;
    std::string error;
    if (!ParseBatchOptions(args, o, error)) return UsageError(error);
    batch::BatchWork work;
    std::vector<std::string> caseNames;
    batch::Shard shard;
    if (!PlanBatch(o, work, caseNames, shard)) return 2;

    // Positions are indices into the full study list, chosen for this shard.
    const std::vector<size_t> positions = batch::ShardPositions(o.studies.size(), shard);
    std::printf("shard %d/%d: %zu of %zu studies\n", shard.index, shard.count, positions.size(), o.studies.size());
    if (work.routine.convertToMesh || !work.routine.meshSteps.empty())
        std::printf("Mesh steps are skipped in batch.\n");

    // Cases already complete are skipped; the others get their series chosen now, so that the
    // memory check knows their sizes.
    BatchProgress progress(positions.size());
    bool anyFailed = false;
    std::vector<batch::StudyWork> pending;
    uint64_t largestNeed = 0;
    for (const size_t i : positions) {
        const std::string& name = caseNames[i];
        // A complete case counts toward the progress total but is neither reprocessed nor a
        // failure, which is what makes a rerun resume.
        if (batch::CaseComplete(work.folder, name)) {
            progress.Line(name + ": done already, skipped");
            progress.StudyEnded();
            continue;
        }
        batch::StudyWork study{name, batch::ChooseStudySeries(o.studies[i])};
        // A study whose series cannot be chosen marks the run failed but does not stop the others.
        if (!study.series.ok) {
            std::fprintf(stderr, "quorvel: %s (%s): %s\n", name.c_str(), o.studies[i].c_str(), study.series.why.c_str());
            anyFailed = true;
            progress.StudyEnded();
            continue;
        }
        // Only the largest single need is kept, since the memory check multiplies it by the job
        // count.
        largestNeed = std::max(largestNeed, batch::StudyMemoryNeed(study.series, work.routine));
        pending.push_back(std::move(study));
    }

    // Jobs are clamped to the pending count but never below 1: --jobs 8 with 3 pending runs 3,
    // with 0 pending runs 1.
    const int32_t jobs = int32_t(std::min<size_t>(size_t(o.jobs), std::max<size_t>(pending.size(), 1)));
    const uint64_t available = batch::AvailableMemory();
    // Checked only with several jobs and a nonzero memory figure. With 3 GiB largest need, 4 jobs
    // and 8 GiB available, 12 GiB > 8 GiB refuses; ">> 20" turns bytes into MB.
    if (jobs > 1 && available > 0 && largestNeed * uint64_t(jobs) > available) {
        progress.Finish();
        return UsageError("--jobs " + std::to_string(jobs) + " would need about " +
                             std::to_string(largestNeed * uint64_t(jobs) >> 20) + " MB for its volumes, but only " +
                             std::to_string(available >> 20) + " MB are available; use fewer jobs");
    }
    // Prepared only after every check passed, so a refused run leaves the output folder untouched.
    const dataset::DatasetResult prepared = batch::PrepareDatasetFolder(work.folder, work.labels);
    if (!prepared.ok) return Fail(prepared.message);

    // The outcome carries no series label, so the label chosen earlier is looked up by case name
    // for the success line.
    std::map<std::string, std::string> seriesOf;
    for (const batch::StudyWork& s : pending) seriesOf[s.caseName] = s.series.label;
    batch::ProcessStudies(work, pending, jobs, [&](const batch::StudyOutcome& outcome) {
        if (outcome.ok) {
            progress.Line(outcome.caseName + ": series " + seriesOf[outcome.caseName] + ", " + Seconds(outcome.seconds));
        } else {
            std::fprintf(stderr, "quorvel: %s: %s\n", outcome.caseName.c_str(), outcome.message.c_str());
            anyFailed = true;
        }
        progress.StudyEnded();
    });
    progress.Finish();

    // Only the shard for which MarkShardFinished returns true writes dataset.json; the others
    // leave it to that shard or to `dataset finalize`.
    if (batch::MarkShardFinished(work.folder, shard)) {
        const dataset::DatasetResult finalized = batch::FinalizeDataset(o.out);
        if (!finalized.ok) return Fail(finalized.message);
        std::printf("dataset.json written\n");
    } else {
        std::printf("dataset.json is left to the last shard (or: quorvel dataset finalize %s)\n", o.out.c_str());
    }
    // Status 1 if any study failed, even when dataset.json was written.
    return anyFailed ? 1 : 0;
}

namespace {

int RunDataset(const std::vector<std::string>& args) {
    // args[0] must be "finalize" and args[1] the dataset folder, with nothing else.
    if (args.size() != 2 || args[0] != "finalize") return UsageError("usage: quorvel dataset finalize DATASET_DIR");
    const dataset::DatasetResult finalized = batch::FinalizeDataset(args[1]);
    if (!finalized.ok) return Fail(finalized.message);
    std::printf("dataset.json written\n");
    return 0;
}

CliRegistration registration("dataset", "dataset finalize DATASET_DIR    (rewrites dataset.json of a batch dataset)",
                             &RunDataset);

}  // namespace

}  // namespace cli
