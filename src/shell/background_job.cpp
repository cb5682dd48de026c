/*
 * Runs a progress job with every exception turned into a failed JobOutcome; RunJobHere does this
 * on the calling thread, then calls done.
 */
#include "shell/background_job.h"

#include <exception>
#include <stdexcept>

namespace shell {

JobOutcome RunGuarded(const ProgressJob& job, platform::ProgressSink& sink) {
    try {
        // An empty job throws, so it fails through the same catch.
        if (!job) throw std::logic_error("no job was given to run");
        job(sink);
    } catch (const std::exception& e) {
        return {true, e.what()};
    } catch (...) {
        return {true, "unknown error"};
    }
    return {};
}

void RunJobHere(const std::string&, ProgressJob job, ProgressDone done) {
    platform::NullProgressSink sink;
    const JobOutcome outcome = RunGuarded(job, sink);
    if (done) done(outcome);
}

}  // namespace shell
