#pragma once
// Window tests that log in: one real file server per suite with the account alice/secret,
// settings.dat in a temporary folder, the client disconnected before and after each test.

#include <QString>
#include <QWidget>

#include "common/state_fixture.h"
#include "server/app_settings.h"
#include "server/file_server_client.h"
#include "server/server_address.h"
#include "server/server_process.h"

namespace testing_support {

// The control with identifier `id` ("control<id>") inside `window`.
template <typename T>
T* Control(QWidget* window, int id) {
    return window->findChild<T*>(QString("control%1").arg(id));
}

class LoginFixture : public StateFixture {
protected:
    static void SetUpTestSuite() {
        server_ = new FileServerProcess();
        ASSERT_EQ(server_->Admin("adduser alice", "secret"), 0);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        StateFixture::SetUp();
        server::SetSettingsFolder(settingsDir_.path());
        server::CurrentServerAddress() = {"127.0.0.1", server_->port()};
        server::Client().Disconnect();
    }
    void TearDown() override {
        server::SetSettingsFolder("");
        server::CurrentServerAddress() = {};
        server::Client().Disconnect();
        StateFixture::TearDown();
    }

    static inline FileServerProcess* server_ = nullptr;
    TempDir settingsDir_;
};

}  // namespace testing_support
