#pragma once
// Runs the built quorvel_fileserver on a free loopback port with a fresh data folder, for
// tests that talk to the real server. The process is killed when the object goes away.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/state_fixture.h"
#include "server/file_server_client.h"

namespace testing_support {

inline std::string BinaryPath(const std::string& name) {
    const char* bin = std::getenv("QUORVEL_BIN");
    return std::string(bin ? bin : ".") + "/" + name;
}

class FileServerProcess {
public:
    explicit FileServerProcess(std::vector<std::string> extraArgs = {}) : extraArgs_(std::move(extraArgs)) {
        logPath_ = data_ / "server.log";
        Launch();
    }
    ~FileServerProcess() { Stop(SIGKILL); }
    // Kills the server (as a crash or a power cut would) and starts it again on the same port
    // with the same data.
    void Restart() {
        Stop(SIGKILL);
        Launch();
    }
    // Ends the server with `signal` and waits for it.
    void Stop(int signal) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    FileServerProcess(const FileServerProcess&) = delete;
    FileServerProcess& operator=(const FileServerProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string dataDir() const { return data_ / "data"; }
    std::string Log() const {
        std::ifstream in(logPath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs an administration command with `input` on stdin; its exit status.
    int Admin(const std::string& command, const std::string& input = "") const {
        const std::string line = "printf '%s\\n' '" + input + "' | '" + BinaryPath("quorvel_fileserver") +
                                 "' --data '" + dataDir() + "' " + command + " >/dev/null 2>&1";
        return WEXITSTATUS(std::system(line.c_str()));
    }

private:
    void Launch() {
        std::vector<std::string> args = {BinaryPath("quorvel_fileserver"), "--data", data_ / "data", "--port",
                                         std::to_string(port_)};
        args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
        const std::string logOpenMode = port_ == 0 ? "w" : "a";
        const std::string listening = "listening on 127.0.0.1:";
        const size_t logBefore = Log().size();
        pid_ = fork();
        if (pid_ == 0) {
            if (!freopen(logPath_.c_str(), logOpenMode.c_str(), stdout)) _exit(126);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 400; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            const std::string log = Log();
            const auto at = log.find(listening, port_ == 0 ? 0 : logBefore);
            if (at != std::string::npos) {
                port_ = std::atoi(log.c_str() + at + listening.size());
                return;
            }
        }
        throw std::runtime_error("quorvel_fileserver did not start");
    }

    std::vector<std::string> extraArgs_;
    TempDir data_;
    std::string logPath_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Adds the account `user` to the server and logs `client` in with it; call through
// ASSERT_NO_FATAL_FAILURE.
inline void AddUserAndLogIn(const FileServerProcess& server, server::FileServerClient& client, const std::string& user,
                            const std::string& password) {
    ASSERT_EQ(server.Admin("adduser " + user, password), 0);
    std::string message;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.port(), message)) << message;
    ASSERT_TRUE(client.Login(user, password, message)) << message;
}

}  // namespace testing_support
