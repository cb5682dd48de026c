#include "common/state_fixture.h"

#include <stdlib.h>

#include <filesystem>

#include "volume/volume_state.h"

namespace testing_support {

void StateFixture::SetUp() {
    volume::ResetVolumeState();
    volume::Hooks() = {};
    messages = std::make_shared<platform::RecordingMessagePresenter>();
    previousPresenter_ = platform::SetMessagePresenter(messages);
}

void StateFixture::TearDown() {
    platform::SetMessagePresenter(previousPresenter_);
    volume::ResetVolumeState();
    volume::Hooks() = {};
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace testing_support
