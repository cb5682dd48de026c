/*
 * Implements the DICOM test helpers: finding the source tree and the shared data, quoting
 * arguments for the shell, running commands through popen, and the generator's voxel pattern.
 * Commands are built as shell text, so every path in them passes through Quote.
 */
#include "dicom_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/shared_testdata.h"

namespace dicom_test {

std::string SourceRoot() {
    const char* root = std::getenv("QUORVEL_SOURCE");
    // Without the environment variable, the current directory is taken as the source root.
    return root ? root : ".";
}

std::string RealDataRoot() { return testing_support::SharedTestData("dicom"); }

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    // Single quotes stop all shell expansion. An embedded quote closes the quoted text, adds an
    // escaped quote and reopens it, so it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string RunOrFail(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    // The output is returned even when the exit status fails the test.
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return output;
}

void MakeSeries(const std::string& folder, const std::string& extra) {
    RunOrFail("/usr/bin/python3 " + Quote(SourceRoot() + "/tools/make_ct_series.py") + " " + Quote(folder) + " " + extra);
}

int StoredValue(int x, int y, int z, bool isSigned) {
    // For example, (1, 2, 3) gives 1 + 6 + 21 = 28 unsigned, or 28 - 1024 = -996 signed.
    const int value = (x + 3 * y + 7 * z) % 4096;
    return isSigned ? value - 1024 : value;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

std::vector<std::string> SplitLines(const std::string& text) { return Split(text, '\n'); }

}  // namespace dicom_test
