#pragma once
// Slows down password guessing. Failed logins are counted per account and per client address;
// once either has more failures than it may have for free, it is backed off: for a delay that
// doubles with each further failure (up to a cap), its attempts are refused at once, without a
// password check. An address checks at most two passwords at a time, and only one once it has
// failed: the server's password checks are few and slow (each takes tens of megabytes), and
// real logins from elsewhere must stay fast while an address guesses. Failures are forgotten a
// while after the last one; a good login clears its account's count.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server_config.h"

namespace fileserver {

class LoginGuard {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginGuard(const ServerConfig& config) : config_(config) {}

    enum class Entry { Admitted, BackedOff, Busy };
    // Admits an attempt, waiting while its address has as many checks running as it may
    // (Busy when that lasts longer than the cap); BackedOff while its account or address is.
    Entry Enter(const std::string& address, const std::string& account);
    // Ends an attempt that Enter let in.
    void Leave(const std::string& address, const std::string& account, bool success);

private:
    struct Record {
        uint32_t failures = 0;
        Clock::time_point backedOffUntil{};
        Clock::time_point lastFailure{};
        uint32_t checking = 0;            // attempts from this address being checked now
    };

    void Forget(std::unordered_map<std::string, Record>& records, Clock::time_point now);
    void Failed(Record& record, uint32_t freeFailures, Clock::time_point now);

    const ServerConfig& config_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, Record> addresses_, accounts_;
};

}  // namespace fileserver
