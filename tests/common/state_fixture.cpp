/*
 * Resets the process-wide single instances the tests touch and swaps in a recording message
 * presenter for the length of each StateFixture test, restoring the previous one afterwards.
 * TempDir makes a unique folder with mkdtemp and removes it with its contents on destruction.
 */
#include "common/state_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ai/ai_model.h"
#include "ai/ai_popup_model.h"
#include "dataset/dataset_state.h"
#include "dicom/series_list.h"
#include "mesh/mesh_store.h"
#include "routine/auto_routine.h"
#include "routine/routine_editor.h"
#include "routine/routine_replay.h"
#include "server/app_settings.h"
#include "server/file_server_client.h"
#include "server/server_address.h"
#include "shell/file_browser_actions.h"
#include "tools/islands.h"
#include "tools/modify_tool.h"
#include "tools/region_grow.h"
#include "tools/threshold.h"
#include "volume/viewer_plugins.h"
#include "volume/volume_state.h"

namespace testing_support {

// Each subsystem's state is assigned a default value or cleared; SetUp and TearDown both run this,
// so leftovers of one test cannot reach the next.
void ResetProcessState() {
    volume::ResetVolumeState();
    volume::Hooks() = {};
    volume::Plugins() = {};
    tools::ThresholdTool() = {};
    tools::ModifyTool() = {};
    tools::GrowTool() = {};
    tools::GrowRun() = {};
    tools::IslandPopup() = {};
    dataset::ResetDatasetState();
    dicom::SeriesList().clear();
    routine::CurrentRoutine() = {};
    routine::RoutineFileList() = {};
    routine::RoutineGroupMapping().clear();
    routine::EditorState() = {};
    mesh::ResetMeshState();
    mesh::ViewHooks() = {};
    ai::ReleaseSessions();
    ai::AiDialogModel() = {};
    ai::RoutineEditorModel() = {};
    ai::AiPopup() = {};
    ai::ResetRawRunClock();
    server::Client().Disconnect();
    server::CurrentServerAddress() = {};
    server::SetSettingsFolder("");
    shell::BrowserHooks() = {};
}

void StateFixture::SetUp() {
    ResetProcessState();
    messages = std::make_shared<platform::RecordingMessagePresenter>();
    // The previous presenter is kept so TearDown can restore it before the reset.
    previousPresenter_ = platform::SetMessagePresenter(messages);
}

void StateFixture::TearDown() {
    platform::SetMessagePresenter(previousPresenter_);
    ResetProcessState();
}

TempDir::TempDir() {
    // mkdtemp rewrites the six X characters in place, hence the writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace testing_support
