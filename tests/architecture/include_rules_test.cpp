// Every #include "..." under src/ must follow the package table in package_dependencies.txt, and
// the table itself must have no cycle, so a dependency cycle between packages cannot come back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Strips the file name, then the architecture and tests folders from __FILE__, giving the root
// that holds both src and tests; moving this file to another depth moves that root.
const fs::path SourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path();

// A "windows" line of the file fills sharedWindows and every other named line becomes an entry of
// cores; "*" among a package's entries stands for any package.
struct Table {
    std::map<std::string, std::set<std::string>> cores;  // package -> cores it may include
    std::set<std::string> sharedWindows;                 // "platform/ui", or a core such as "shell"
};

// Reads lines of the form "name: dep dep", splitting dependencies on whitespace; blank lines,
// lines starting with # and lines without a colon are skipped, and a name given twice keeps only
// its last line, so "a: b c" gives cores["a"] = {"b", "c"}.
Table ReadTable(std::istream& in) {
    Table t;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        std::istringstream rest(line.substr(colon + 1));
        std::set<std::string> deps;
        for (std::string d; rest >> d;) deps.insert(d);
        if (name == "windows") t.sharedWindows = deps;
        else t.cores[name] = deps;
    }
    return t;
}

// A missing file leaves the stream failed and yields an empty table, so the package-name checks
// below fail.
Table ProjectTable() {
    std::ifstream in(SourceRoot / "tests/architecture/package_dependencies.txt");
    return ReadTable(in);
}

// "volume/ui/group_dialog.h" -> {"volume", true}; a path outside our packages gives an empty name.
struct Unit {
    std::string package;
    bool window = false;
};

// The package is the text before the first slash and counts only if cores lists it; the unit is a
// window when the next segment starts with "ui/". "tools/ui/tool_popups.cpp" gives {"tools",
// true}, while "lodepng.h" or "gtest/gtest.h" give an empty package.
Unit UnitOfPath(const std::string& path, const Table& t) {
    const size_t slash = path.find('/');
    if (slash == std::string::npos) return {};
    const std::string package = path.substr(0, slash);
    if (!t.cores.count(package)) return {};
    return {package, path.compare(slash + 1, 3, "ui/") == 0};
}

// A package absent from cores may include nothing but itself; Allowed passes "*" as the target to
// ask whether a package holds the wildcard.
bool MayIncludeCore(const Table& t, const std::string& from, const std::string& to) {
    if (from == to) return true;
    const auto it = t.cores.find(from);
    return it != t.cores.end() && (it->second.count("*") || it->second.count(to));
}

// Whether a file of `from` may include a header of `to`.
bool Allowed(const Table& t, const Unit& from, const Unit& to) {
    if (to.package.empty()) return true;  // not one of ours (a library's header)
    // A core header is open to every package granted that core, and to any window when the windows
    // line names the core itself.
    if (!to.window) return MayIncludeCore(t, from.package, to.package) || (from.window && t.sharedWindows.count(to.package));
    if (!from.window && !MayIncludeCore(t, from.package, "*")) return false;  // cores never include windows
    // A window may include windows of its own package, of any package whose "<package>/ui" the
    // windows line names, or of any package when it holds the wildcard.
    return from.package == to.package || t.sharedWindows.count(to.package + "/ui") ||
           MayIncludeCore(t, from.package, "*");
}

// Depth-first search returning the first cycle as "a -> ... -> a", or an empty string; the map's
// alphabetical order makes the answer repeatable, and skipping "*" and unknown names keeps
// cores.at from throwing.
std::string FirstCycle(const Table& t) {
    std::map<std::string, int> state;  // 1 on the path, 2 done
    std::vector<std::string> path;
    std::string cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& p) {
        state[p] = 1;
        path.push_back(p);
        for (const std::string& d : t.cores.at(p)) {
            if (d == "*" || !t.cores.count(d)) continue;
            // A dependency still on the path closes a cycle, and the text lists the whole current
            // path; for a: b, b: c, c: a the path is a, b, c when c leads back to a.
            if (state[d] == 1) {
                for (const std::string& q : path) cycle += q + " -> ";
                cycle += d;
                return true;
            }
            if (state[d] == 0 && visit(d)) return true;
        }
        path.pop_back();
        state[p] = 2;
        return false;
    };
    for (const auto& [p, deps] : t.cores)
        if (state[p] == 0 && visit(p)) return cycle;
    return "";
}

TEST(IncludeRulesTest, TableNamesEveryPackageAndHasNoCycle) {
    const Table t = ProjectTable();
    for (const char* p : {"platform", "volume", "tools", "session", "dicom", "dataset", "mesh", "ai", "routine",
                          "viewer", "server", "shell", "app"})
        EXPECT_TRUE(t.cores.count(p)) << p;
    for (const auto& [p, deps] : t.cores)
        for (const std::string& d : deps) EXPECT_TRUE(d == "*" || t.cores.count(d)) << p << " names unknown " << d;
    EXPECT_EQ(FirstCycle(t), "");
    std::istringstream cyclic("a: b\nb: c\nc: a\n");
    EXPECT_EQ(FirstCycle(ReadTable(cyclic)), "a -> b -> c -> a");
}

// These cases are judged against the project's own table, so they pin what the table grants as
// well as the rule logic.
TEST(IncludeRulesTest, RulesForCoresAndWindows) {
    const Table t = ProjectTable();
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        {"volume/volume_state.h", "platform/system.h", true},
        {"volume/slice_render.h", "tools/threshold.h", false},
        {"tools/threshold.cpp", "volume/volume_state.h", true},
        {"tools/threshold.cpp", "viewer/viewer_controller.h", false},
        {"viewer/viewer_controller.cpp", "session/session_file.h", true},
        {"viewer/viewer_controller.cpp", "viewer/ui/slice_viewer_window.h", false},
        {"tools/ui/tool_popups.cpp", "viewer/ui/slice_viewer_window.h", false},
        {"tools/ui/tool_popups.cpp", "tools/ui/tool_popup.h", true},
        {"tools/ui/tool_popups.cpp", "platform/ui/window_lookup.h", true},
        {"viewer/ui/slice_viewer_window.cpp", "volume/ui/group_dialog.h", true},
        {"viewer/ui/slice_viewer_window.cpp", "shell/ui/progress_window.h", true},
        {"shell/ui/file_browser_window.cpp", "dicom/ui/dicom_series_window.h", false},
        {"ai/ui/ai_dialog.cpp", "shell/file_browser_actions.h", true},
        {"ai/ai_model.cpp", "shell/file_browser_actions.h", false},
        {"dicom/ui/dicom_series_window.cpp", "shell/ui/progress_window.h", true},
        {"app/ui/main_window.cpp", "dicom/ui/dicom_series_window.h", true},
        {"session/session_file.cpp", "mesh/group_mesh_data.h", true},
        {"mesh/group_mesh_store.cpp", "session/session_file.h", false},
        {"volume/document.cpp", "lodepng.h", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Allowed(t, UnitOfPath(c.from, t), UnitOfPath(c.to, t)), c.allowed) << c.from << " -> " << c.to;
}

TEST(IncludeRulesTest, EveryIncludeOfTheSourceTreeFollowsTheTable) {
    const Table t = ProjectTable();
    const fs::path src = SourceRoot / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    // Only quoted includes match, with optional spaces around #; angle-bracket includes and
    // commented-out lines are not checked, and an include without a slash gets an empty package
    // and always passes.
    const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::string violations;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        ++files;
        const std::string rel = fs::relative(entry.path(), src).generic_string();
        const Unit from = UnitOfPath(rel, t);
        if (from.package.empty()) {
            violations += rel + ": not in a package of the table\n";
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, include) && !Allowed(t, from, UnitOfPath(m[1], t)))
                violations += rel + ": #include \"" + m[1].str() + "\"\n";
    }
    // Keeps a walk that found no files from passing with no violations.
    EXPECT_GT(files, 0);
    EXPECT_EQ(violations, "");
}

}  // namespace
