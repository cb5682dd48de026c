#pragma once
// Helpers of the DICOM tests: synthetic series from tools/make_ct_series.py and the pydicom
// reference reader, both run with Debian's python3.

#include <string>
#include <vector>

namespace dicom_test {

std::string SourceRoot();
std::string RealDataRoot();  // the shared scanner data sets

// Runs a command through the shell; returns its standard output, fails the test on a non-zero exit.
std::string RunOrFail(const std::string& command);
std::string Quote(const std::string& text);

// Writes a series with tools/make_ct_series.py into folder (extra: its options).
void MakeSeries(const std::string& folder, const std::string& extra = "");

// Stored value of the generator's pattern.
int StoredValue(int x, int y, int z, bool isSigned);

std::vector<std::string> SplitLines(const std::string& text);
std::vector<std::string> Split(const std::string& text, char separator);

}  // namespace dicom_test
