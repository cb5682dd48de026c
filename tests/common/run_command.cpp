/*
 * Runs a built program from $QUORVEL_BIN as a child with pipes on stdin, stdout and stderr, writes
 * the input, then polls both output pipes until each reaches end of file before waiting for the
 * exit status. Draining both together keeps a child that fills one pipe from stalling while the
 * other is read.
 */
#include "common/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testing_support {

std::string ProgramPath(const std::string& name) {
    const char* bin = std::getenv("QUORVEL_BIN");
    if (!bin) throw std::runtime_error("QUORVEL_BIN is not set (run the tests through ctest)");
    return std::string(bin) + "/" + name;
}

CommandResult RunProgram(const std::string& name, const std::vector<std::string>& args, const std::string& input) {
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps these ends out of the executed program except the copies dup2 places on 0, 1
    // and 2, so the output pipes close when the child exits.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    const std::string path = ProgramPath(name);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {}
    close(in[1]);
    CommandResult result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal is reported as 128 plus the signal number, the shell's
    // convention.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace testing_support
