// Replays every input kept for the fuzz targets (seeds and inputs that once crashed a reader)
// through the readers, so a fixed fault stays fixed in builds without the fuzzer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "allocation_limit.h"
#include "fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

fs::path CorpusRoot() {
    const char* source = std::getenv("QUORVEL_SOURCE");
    return fs::path(source ? source : QUORVEL_SOURCE_DIR) / "fuzz" / "corpus";
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CorpusReplay : public testing::TestWithParam<fuzz::Target> {};

TEST_P(CorpusReplay, EveryKeptInputPassesThroughTheReader) {
    const fs::path folder = CorpusRoot() / GetParam().name;
    ASSERT_TRUE(fs::is_directory(folder)) << folder << " holds no seeds";
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    EXPECT_FALSE(inputs.empty()) << folder << " holds no seeds";
    const size_t cap = GetParam().allocationLimitMb << 20;
    const auto replay = [&](const uint8_t* data, size_t size) {
        fuzz_test::ArmAllocationLimit(cap);
        const int result = GetParam().run(data, size);
        const size_t refused = fuzz_test::DisarmAllocationLimit();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(refused, 0u) << "the reader asked for a single block of " << refused << " bytes";
    };
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        const std::vector<uint8_t> bytes = ReadBytes(input);
        replay(bytes.data(), bytes.size());
    }
    // The empty input is where length checks go wrong first.
    static const uint8_t none = 0;
    replay(&none, 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, testing::ValuesIn(fuzz::Targets()),
                         [](const testing::TestParamInfo<fuzz::Target>& info) { return std::string(info.param.name); });

}  // namespace
