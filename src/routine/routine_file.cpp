/*
 * Reads and writes routine files as CR LF text in one fixed field order, and loads or saves the
 * routine named in the file list. WriteRoutine and ReadRoutine walk the same sequence: header,
 * groups, mesh flag, image steps with their type-specific parameters, then mesh steps. Every count
 * read is capped by a limit taken from the file size, so damaged data cannot make a list grow past
 * what the bytes could hold. LoadRoutineFile and SaveRoutineFile act on the process-wide routine,
 * using the name selected in RoutineFileList().
 */
#include "routine/routine_file.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>

#include "platform/durable_file.h"
#include "routine/model_path.h"
#include "routine/routine_folder.h"

namespace routine {
namespace {

constexpr char kEol[] = "\r\n";

void WriteParams(std::ostream& out, const ImageStep& step, const std::string& programDir) {
    // A step whose parameters do not fit its type gets its type's defaults, so the file stays
    // readable.
    const StepParams params = StepParamsMatchType(step) ? step.params : DefaultParamsFor(step.type);
    // The branch is picked by the variant's alternative. ReadStep reads the fields in this same
    // order, after the type and group line.
    if (const auto* t = std::get_if<tools::ThresholdParams>(&params)) {
        out << t->kind << ' ' << t->mode << ' ' << t->low << ' ' << t->high << kEol;
    } else if (const auto* i = std::get_if<tools::IslandParams>(&params)) {
        out << i->mode << ' ' << i->number << kEol;
    } else if (const auto* a = std::get_if<AiStepParams>(&params)) {
        // Only the AI step writes three lines: mode and patch flag, then the model path alone on
        // its own line, then the class-group count followed by its values.
        out << a->mode << ' ' << (a->patch ? 1 : 0) << kEol;
        out << StoreModelPath(a->modelPath, programDir) << kEol;
        out << a->classGroups.size();
        for (int32_t v : a->classGroups) out << ' ' << v;
        out << kEol;
    } else if (const auto* m = std::get_if<tools::ModifyParams>(&params)) {
        out << m->amount << ' ' << m->mode << kEol;
    }
}

// Reads a count; one larger than the file could hold stops the reading like a malformed number.
uint64_t ReadCount(std::istream& in, uint64_t limit) {
    // On a failed extraction n stays 0, so a stream that is already broken returns a count of 0
    // and no list grows.
    unsigned long long n = 0;
    in >> n;
    // Example: a 200-byte file that claims 5000 groups has its count rejected here. The stream
    // fails, so every later extraction reads nothing.
    if (n > limit) {
        in.setstate(std::ios::failbit);
        return 0;
    }
    return n;
}

// A group name runs to the first blank of its line.
std::string ReadGroupName(std::istream& in) {
    while (in && (in.peek() == '\r' || in.peek() == '\n' || in.peek() == '\t')) in.get();
    std::string name;
    for (int c = in.peek(); in && c != std::char_traits<char>::eof() && c != ' ' && c != '\r' && c != '\n';
         c = in.peek())
        name.push_back(char(in.get()));
    return name;
}

// The model path is the whole next line, even when it is empty.
std::string ReadPathLine(std::istream& in) {
    std::string line;
    // Skips the rest of the mode/patch line before reading. Without this, getline would return
    // that line's remainder instead of the path.
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

ImageStep ReadStep(std::istream& in, bool version3, uint64_t limit, const std::string& programDir) {
    ImageStep step;
    in >> step.type >> step.group;
    // The type decides which parameter alternative exists and so which fields are read next. A
    // type that none of the branches matches reads nothing more.
    step.params = DefaultParamsFor(step.type);
    if (auto* t = std::get_if<tools::ThresholdParams>(&step.params)) {
        in >> t->kind >> t->mode >> t->low >> t->high;
    } else if (auto* i = std::get_if<tools::IslandParams>(&step.params)) {
        in >> i->mode >> i->number;
    } else if (auto* a = std::get_if<AiStepParams>(&step.params)) {
        int32_t patch = 0;
        in >> a->mode;
        // Version 2 files have no patch field, so their AI steps load with patch off.
        if (version3) in >> patch;
        a->patch = patch != 0;
        a->modelPath = ResolveModelPath(ReadPathLine(in), programDir);
        const uint64_t k = ReadCount(in, limit);
        // k is at most the limit, so a damaged count cannot allocate more than the file's size or
        // MaxRoutineCount.
        a->classGroups.resize(k, 0);
        for (int32_t& v : a->classGroups) in >> v;
    } else if (auto* m = std::get_if<tools::ModifyParams>(&step.params)) {
        in >> m->amount >> m->mode;  // the rest keep their defaults: whole volume, no disc
    }
    return step;
}

}  // namespace

void WriteRoutine(std::ostream& out, const AutoRoutine& r, const std::string& programDir) {
    // The classic locale keeps numbers free of grouping separators and uses '.' as the decimal
    // point, so ReadRoutine, which also uses the classic locale, parses them back.
    out.imbue(std::locale::classic());
    out << RoutineHeaderV3 << kEol << r.groups.size() << kEol;
    // The colour is widened to int so it prints as a number, not as a raw character.
    for (const RoutineGroup& g : r.groups) out << g.name << ' ' << int(g.colorIndex) << kEol;
    out << (r.convertToMesh ? 1 : 0) << kEol << r.imageSteps.size() << kEol;
    for (const ImageStep& s : r.imageSteps) {
        out << s.type << ' ' << s.group << kEol;
        WriteParams(out, s, programDir);
    }
    out << r.meshSteps.size() << kEol;
    for (const MeshStep& m : r.meshSteps)
        out << m.operation << ' ' << m.group << ' ' << m.value << ' ' << m.simplifyMode << kEol;
}

bool ReadRoutine(std::istream& in, AutoRoutine& r, uint64_t limit, const std::string& programDir) {
    in.imbue(std::locale::classic());
    std::string header;
    std::getline(in, header);
    // Files written by WriteRoutine end each line with CR LF. getline leaves the CR in place, and
    // it must be removed before comparing the header.
    if (!header.empty() && header.back() == '\r') header.pop_back();
    r = AutoRoutine{};
    if (header != RoutineHeaderV3 && header != RoutineHeaderV2) return false;
    const bool version3 = header == RoutineHeaderV3;

    r.groups.resize(ReadCount(in, limit));
    for (RoutineGroup& g : r.groups) {
        g.name = ReadGroupName(in);
        // Example: -1 becomes 255 as uint8_t and falls back to 0.
        int32_t colour = 0;
        in >> colour;
        // Only palette entries are usable; a damaged colour falls back to the first.
        g.colorIndex = uint8_t(colour) <= 7 ? uint8_t(colour) : 0;
    }
    int32_t mesh = 0;
    in >> mesh;
    r.convertToMesh = mesh != 0;
    const uint64_t steps = ReadCount(in, limit);
    for (uint64_t s = 0; s < steps; ++s) r.imageSteps.push_back(ReadStep(in, version3, limit, programDir));
    const uint64_t meshSteps = ReadCount(in, limit);
    for (uint64_t s = 0; s < meshSteps; ++s) {
        // Gives starting values to the fields an extraction leaves unset.
        MeshStep m{"", -1, 0.0f, 0};
        in >> m.operation >> m.group >> m.value >> m.simplifyMode;
        r.meshSteps.push_back(m);
    }
    return true;
}

bool ReadRoutineFile(const std::string& path, AutoRoutine& routine, const std::string& programDir) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    // The file is opened in binary, so this is the byte count including every CR. tellg returns -1
    // when it fails, which the next check rejects.
    const std::streamoff size = in.tellg();
    in.seekg(0);
    if (size < 0) return false;
    // The limit is whichever is smaller: the file size or MaxRoutineCount.
    return ReadRoutine(in, routine, std::min(uint64_t(size), MaxRoutineCount), programDir);
}

bool WriteRoutineFile(const std::string& path, const AutoRoutine& routine, const std::string& programDir) {
    // Written whole and renamed into place, so a crash mid-save keeps the previous routine.
    std::ostringstream out;
    WriteRoutine(out, routine, programDir);
    const std::string text = out.str();
    // WriteFileDurably returns 0 on success. Any other result is reported as false.
    return platform::WriteFileDurably(path, text.data(), text.size(), RoutineFileMode) == 0;
}

void LoadRoutineFile() {
    const std::string& name = RoutineFileList().routineFileName;
    if (name.empty()) return;
    // The result is ignored. If the file cannot be opened the routine is kept, and if the header
    // is wrong it is emptied.
    ReadRoutineFile(RoutineFolder() + "/" + name, CurrentRoutine());
}

void SaveRoutineFile() {
    const std::string& name = RoutineFileList().routineFileName;
    if (name.empty()) return;
    WriteRoutineFile(RoutineFolder() + "/" + name, CurrentRoutine());
}

}  // namespace routine
