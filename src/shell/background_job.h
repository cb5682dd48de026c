#pragma once
// A long job for a worker thread and the completion that follows it on the window thread. The
// desktop application runs them behind the progress window (shell/ui/progress_window.h); core
// code that starts such jobs takes a JobRunner, so it runs the same way without a window.

#include <functional>
#include <string>

#include "platform/progress_sink.h"

namespace shell {

struct JobOutcome {
    bool failed = false;  // the job threw (or was empty); `error` says what
    std::string error;
};

// Runs on the worker; reports through the sink, which forwards to the window's controls.
using ProgressJob = std::function<void(platform::ProgressSink& progress)>;
// Runs on the window thread after the job has ended.
using ProgressDone = std::function<void(const JobOutcome& outcome)>;

// Runs the job, then `done`, and returns after `done` has run.
using JobRunner = std::function<void(const std::string& title, ProgressJob job, ProgressDone done)>;

// Runs the job with the sink and catches whatever it throws: the outcome says how it ended.
JobOutcome RunGuarded(const ProgressJob& job, platform::ProgressSink& sink);

// Runs the job on the calling thread without showing progress; an exception of the job reaches
// `done` as a failed outcome.
void RunJobHere(const std::string& title, ProgressJob job, ProgressDone done);

}  // namespace shell
