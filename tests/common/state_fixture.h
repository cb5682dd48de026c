#pragma once
// Test fixture that gives each test a fresh process-wide state and records messages.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/message_box.h"

namespace testing_support {

// Every process-wide single instance back to the start of a run: volume, mask, groups, undo,
// viewer and tool states, routine, meshes, models, series list, server connection and address,
// settings folder and the window plug-ins.
void ResetProcessState();

// Gives each test a fresh process-wide state (before and after it) and records its messages.
class StateFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<platform::RecordingMessagePresenter> messages;

private:
    std::shared_ptr<platform::MessagePresenter> previousPresenter_;
};

// A fresh empty folder under the system's temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole contents of a file; empty when it cannot be read.
std::string ReadAll(const std::string& path);

}  // namespace testing_support
