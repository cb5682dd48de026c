#include "batch/batch_run.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "dataset/dataset_state.h"
#include "dataset/file_io.h"
#include "dataset/nifti_file.h"
#include "dicom/dicom_series.h"
#include "dicom/dicom_volume.h"
#include "platform/message_box.h"
#include "routine/routine_replay.h"
#include "tools/threshold.h"
#include "volume/volume_state.h"

namespace batch {

namespace {

// The label file of a mask without any set voxel: every voxel background.
dataset::DatasetResult WriteBackgroundLabel(const std::string& path) {
    const volume::Volume& v = volume::CurrentVolume();
    const auto header = dataset::BuildNiftiHeader(v, dataset::NiftiKind::Label);
    const std::vector<uint8_t> zeros(v.voxels.size(), 0);
    dataset::FileWriter writer(path);
    writer.Write(header.data(), header.size());
    writer.Write(zeros.data(), zeros.size());
    return writer.Finish();
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Temporaries of the case's files left by a batch killed while writing them (the writer stages
// each file as ".<name>.tmp-XXXXXX" beside it). Only the shard that owns the case removes them.
void RemoveStaleTemporaries(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const std::string prefix = "." + target.filename().string() + ".tmp-";
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(prefix, 0) == 0) fs::remove(it->path(), ec);
}

// Outcome records between a worker process and the batch: one line, tab-separated.
std::string EncodeOutcome(const StudyOutcome& o) {
    std::string message = o.message;
    for (char& c : message)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return o.caseName + "\t" + (o.ok ? "1" : "0") + "\t" + std::to_string(o.seconds) + "\t" + message + "\n";
}

bool DecodeOutcome(const std::string& line, StudyOutcome& o) {
    std::istringstream in(line);
    std::string ok, seconds;
    if (!std::getline(in, o.caseName, '\t') || !std::getline(in, ok, '\t') || !std::getline(in, seconds, '\t'))
        return false;
    std::getline(in, o.message);
    o.ok = ok == "1";
    o.seconds = std::strtod(seconds.c_str(), nullptr);
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

void ProcessInWorkers(const BatchWork& work, const std::vector<StudyWork>& studies, int32_t jobs,
                      const std::function<void(const StudyOutcome&)>& report) {
    int fds[2];
    if (::pipe(fds) != 0) {
        for (const StudyWork& s : studies) report({s.caseName, false, "cannot start worker processes", 0});
        return;
    }
    std::fflush(nullptr);  // nothing buffered may be printed twice
    std::vector<pid_t> workers;
    for (int32_t w = 0; w < jobs; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a killed batch takes its workers with it
            for (size_t i = size_t(w); i < studies.size(); i += size_t(jobs))
                if (!WriteAll(fds[1], EncodeOutcome(ProcessStudy(work, studies[i])))) break;
            ::_exit(0);
        }
        if (pid > 0) workers.push_back(pid);
    }
    ::close(fds[1]);

    std::set<std::string> reported;
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            StudyOutcome o;
            if (DecodeOutcome(pending.substr(0, end), o)) {
                reported.insert(o.caseName);
                report(o);
            }
        }
    }
    ::close(fds[0]);
    for (const pid_t pid : workers) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Studies whose worker died (or never started) before reporting them.
    for (const StudyWork& s : studies)
        if (!reported.count(s.caseName)) report({s.caseName, false, "its worker process ended before finishing it", 0});
}

}  // namespace

StudySeries ChooseStudySeries(const std::string& studyDir) {
    StudySeries chosen;
    std::vector<dicom::DicomSeries> series;
    if (!dicom::ScanDicomFolder(studyDir, series) || series.empty()) {
        chosen.why = "no DICOM series found";
        return chosen;
    }
    const dicom::DicomSeries* best = &series.front();
    for (const dicom::DicomSeries& s : series)
        if (s.files.size() > best->files.size()) best = &s;
    chosen.ok = true;
    chosen.label = dicom::SeriesLabel(*best);
    chosen.files = best->files;
    chosen.voxels = uint64_t(best->columns) * uint64_t(best->rows) * uint64_t(best->files.size());
    return chosen;
}

StudyOutcome ProcessStudy(const BatchWork& work, const StudyWork& study) {
    const auto start = std::chrono::steady_clock::now();
    StudyOutcome outcome{study.caseName, false, {}, 0};
    const std::string imagePath = work.folder.ImagePath(study.caseName);
    const std::string labelPath = work.folder.LabelPath(study.caseName);
    std::remove(labelPath.c_str());  // the case stays incomplete until its new label is in place
    RemoveStaleTemporaries(imagePath);
    RemoveStaleTemporaries(labelPath);

    volume::ResetVolumeState();
    dataset::GroupExportValues().clear();
    if (!dicom::LoadDicomSeries(study.series.files)) {
        outcome.message = "Failed to load DICOM series.";
        return outcome;
    }
    tools::ThresholdTool().scope = tools::ThresholdScope::FullVolume;
    // A step that had to tell the user something (a model that did not load or run) would leave
    // a label the routine did not mean: the study fails instead of becoming a wrong case.
    const auto recorder = std::make_shared<platform::RecordingMessagePresenter>();
    const auto previous = platform::SetMessagePresenter(recorder);
    platform::NullProgressSink quiet;
    routine::ReplayRoutine(work.routine, quiet);
    platform::SetMessagePresenter(previous);
    for (const auto& shown : recorder->entries) {
        if (shown.icon != platform::MessageIcon::Warning && shown.icon != platform::MessageIcon::Error) continue;
        std::string text = shown.caption + ": " + shown.text;
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        outcome.message = text;
        return outcome;
    }

    const volume::Volume& v = volume::CurrentVolume();
    const std::vector<int32_t>& mapping = routine::RoutineGroupMapping();
    std::vector<int32_t>& values = dataset::GroupExportValues();
    values.assign(v.groups.size(), 0);
    for (const BatchLabel& label : work.labels)
        if (size_t(label.group) < mapping.size() && mapping[size_t(label.group)] >= 0)
            values[size_t(mapping[size_t(label.group)])] = label.value;

    dataset::DatasetResult written = dataset::WriteNiftiImage(imagePath);
    if (written.ok) written = dataset::WriteNiftiLabel(labelPath);
    if (written.ok && !FileExists(labelPath)) written = WriteBackgroundLabel(labelPath);
    if (written.ok && !FileExists(imagePath)) written = dataset::DatasetResult::Failure("the volume is empty");
    if (!written.ok) {  // no half case left behind
        std::remove(labelPath.c_str());
        std::remove(imagePath.c_str());
    }
    outcome.ok = written.ok;
    outcome.message = written.message;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

uint64_t StudyMemoryNeed(const StudySeries& series, const routine::AutoRoutine& routine) {
    // Float voxels and mask, the pixel data read from the files and the tools' working copies;
    // inference adds its input copy, its output scores and the runtime's own buffers. Measured
    // peaks on 512x512x200: about 7.5 bytes per voxel without AI steps, 20 with one.
    const bool withAi = std::any_of(routine.imageSteps.begin(), routine.imageSteps.end(),
                                    [](const routine::ImageStep& s) { return std::holds_alternative<routine::AiStepParams>(s.params); });
    const uint64_t bytesPerVoxel = withAi ? 24 : 12;
    constexpr uint64_t Base = uint64_t(64) << 20;
    return Base + series.voxels * bytesPerVoxel;
}

uint64_t AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit)
        if (key == "MemAvailable:") return kilobytes * 1024;
    return 0;
}

void ProcessStudies(const BatchWork& work, const std::vector<StudyWork>& studies, int32_t jobs,
                    const std::function<void(const StudyOutcome&)>& report) {
    if (jobs <= 1 || studies.size() <= 1) {
        for (const StudyWork& s : studies) report(ProcessStudy(work, s));
        return;
    }
    ProcessInWorkers(work, studies, int32_t(std::min<size_t>(size_t(jobs), studies.size())), report);
}

}  // namespace batch
