#pragma once
// Runs a long job on a worker thread behind a small progress window while the window thread
// keeps dispatching events, then runs the completion action on the window thread.

#include <string>

#include "shell/background_job.h"

namespace shell {

// The window is application-modal: no other window takes input while the job runs.
// Returns after `done` has run (or when the application quits first). An exception thrown by
// the job never leaves the worker: it reaches `done` as a failed outcome. The window cannot be
// closed by hand while the job runs, since the job may use state owned by the caller.
void RunWithProgress(const std::string& title, ProgressJob job, ProgressDone done);

}  // namespace shell
