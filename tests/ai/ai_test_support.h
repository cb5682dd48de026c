#pragma once
// Shared pieces of the AI tests: the generated models, a fixture with fresh AI state, and small
// volumes with known intensities.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ai/ai_model.h"
#include "ai/inference.h"
#include "common/state_fixture.h"
#include "volume/volume_types.h"

namespace ai_test {

// Folder with the models of tools/make_onnx_models.py, generated once per test program.
const std::string& ModelsDir();
// A generated model by name, or any model by absolute path.
std::string Model(const std::string& name);
// The source tree (QUORVEL_SOURCE, else two folders above the test program's folder).
std::string SourceDir();

// A volume of the given size whose voxel (x, y, z) is value(x, y, z), display window 0..255,
// with visible groups "G1".."Gn".
void InstallVolume(int32_t w, int32_t h, int32_t d, const std::function<float(int32_t, int32_t, int32_t)>& value,
                   int groups = 2);

// Band models label a voxel of windowed value v (0..1) as class 0 below 0.25, 2 above 0.75,
// else 1. With the window 0..255 these intensities land well inside each band.
inline constexpr float Class0 = 20.0f, Class1 = 128.0f, Class2 = 240.0f;

class AiTest : public testing_support::StateFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // Loads a generated model into the AI dialog's description; fails the test when it does not load.
    void Load(const std::string& name, uint32_t hardwareThreads = 2);
    void Map(const std::vector<int32_t>& targets);
    ai::InferenceOutcome Run(bool patch, ai::PatchExecution execution = ai::PatchExecution::Automatic, int32_t mode = 0);
    // Bits of group g (0-based) per voxel, as a string of '0'/'1' over the x axis of row (y, z).
    std::string Row(int32_t g, int32_t y, int32_t z) const;
    std::vector<uint8_t> Mask() const;
    platform::NullProgressSink progress;
};

}  // namespace ai_test
