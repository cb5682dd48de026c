/*
 * Helpers behind the AI tests: they find the source tree, generate the ONNX test models once per
 * program into a temporary folder, install small volumes with known voxel values, and provide the
 * AiTest fixture. Model() resolves names against ModelsDir(), whose first call runs the Python
 * generator. SetUp clears the AI dialog and routine editor state and releases sessions before
 * initialising the AI environment; Load, Map and Run then act on that global state, and Row and
 * Mask read the current volume's edit mask. TearDown releases sessions again before the base
 * fixture tears down.
 */
#include "ai_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/system.h"
#include "volume/volume_state.h"

namespace ai_test {

// A non-empty QUORVEL_SOURCE wins; otherwise the path two levels above the executable's folder is
// used, normalised lexically so the ".." segments collapse without touching the file system.
std::string SourceDir() {
    const char* source = std::getenv("QUORVEL_SOURCE");
    if (source && *source) return source;
    return (std::filesystem::path(platform::ExecutableDir()) / ".." / "..").lexically_normal().string();
}

const std::string& ModelsDir() {
    // The static local runs the generator on the first call only and keeps the TempDir alive until
    // program exit; if the lambda throws, the static stays uninitialised and the next call tries
    // again.
    static const std::unique_ptr<testing_support::TempDir> dir = [] {
        auto d = std::make_unique<testing_support::TempDir>();
        const std::string command =
            "/usr/bin/python3 '" + SourceDir() + "/tools/make_onnx_models.py' '" + d->path() + "'";
        // A non-zero exit status from the generator stops the test with the full command in the
        // exception text.
        if (std::system(command.c_str()) != 0) throw std::runtime_error("model generation failed: " + command);
        return d;
    }();
    return dir->path();
}

// A name with a leading '/' is used as it stands; any other name, relative paths included, is
// joined to the generated folder.
std::string Model(const std::string& name) { return !name.empty() && name[0] == '/' ? name : ModelsDir() + "/" + name; }

void InstallVolume(int32_t w, int32_t h, int32_t d, const std::function<float(int32_t, int32_t, int32_t)>& value,
                   int groups) {
    volume::VolumeData data;
    data.width = w;
    data.height = h;
    data.depth = d;
    data.minValue = 0;
    data.maxValue = 255;
    // Voxels are laid out x fastest, then y, then z, so (x, y, z) sits at (z*h + y)*w + x, the
    // same index Row reads; the size_t products keep large sizes from overflowing int32.
    data.voxels.resize(size_t(w) * size_t(h) * size_t(d));
    size_t i = 0;
    for (int32_t z = 0; z < d; ++z)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) data.voxels[i++] = value(x, y, z);
    // Group g gets the name "G" + (g+1) and its 0-based index as the second field, so three groups
    // give G1, G2, G3.
    for (int g = 0; g < groups; ++g) data.groups.push_back({"G" + std::to_string(g + 1), uint8_t(g), true});
    // A refused volume throws, so a test never goes on against whatever volume was installed
    // before.
    if (!volume::SetVolume(std::move(data))) throw std::logic_error("test volume refused");
}

void AiTest::SetUp() {
    // The base fixture is set up first; the AI state is cleared and sessions released before
    // InitAiEnvironment, so no session from an earlier test survives into this one.
    StateFixture::SetUp();
    ai::AiDialogModel() = {};
    ai::RoutineEditorModel() = {};
    ai::ReleaseSessions();
    ASSERT_TRUE(ai::InitAiEnvironment());
}

void AiTest::TearDown() {
    // Teardown runs in reverse order: sessions go first, then the two models are cleared, and the
    // base fixture is torn down last.
    ai::ReleaseSessions();
    ai::AiDialogModel() = {};
    ai::RoutineEditorModel() = {};
    StateFixture::TearDown();
}

void AiTest::Load(const std::string& name, uint32_t hardwareThreads) {
    // On failure ASSERT_TRUE returns from this helper only, with the model name in the message;
    // the calling test is marked failed.
    ASSERT_TRUE(ai::LoadAiModel(Model(name), false, hardwareThreads)) << name;
}

void AiTest::Map(const std::vector<int32_t>& targets) {
    // Class i takes targets[i], and classes past the end of the vector get 0, which the popup
    // shows as no group; for example Map({0, 2, 1}) sends class 1 to group 2 and class 2 to group
    // 1.
    for (ai::ClassMapEntry& e : ai::AiDialogModel().classMap)
        e.targetGroup = size_t(e.classIndex) < targets.size() ? targets[size_t(e.classIndex)] : 0;
}

ai::InferenceOutcome AiTest::Run(bool patch, ai::PatchExecution execution, int32_t mode) {
    // Only patch, execution and applyMode are set; every other request field keeps its default
    // value.
    ai::InferenceRequest r;
    r.patch = patch;
    r.execution = execution;
    r.applyMode = mode;
    return ai::RunInference(r, progress);
}

std::string AiTest::Row(int32_t g, int32_t y, int32_t z) const {
    const volume::Volume& vol = volume::CurrentVolume();
    std::string s;
    for (int32_t x = 0; x < vol.width; ++x)
        s += (vol.editMask[(size_t(z) * size_t(vol.height) + size_t(y)) * size_t(vol.width) + size_t(x)] >> g) & 1 ? '1' : '0';
    return s;
}

// A copy is returned, so a saved Mask() keeps the state from before a later run.
std::vector<uint8_t> AiTest::Mask() const { return volume::CurrentVolume().editMask; }

}  // namespace ai_test
