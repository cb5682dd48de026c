/*
 * Keeps per-address and per-account records under one mutex: Enter refuses backed-off attempts or
 * admits one while the address has a free check slot, and Leave releases the slot, records the
 * outcome and wakes waiters. Each Admitted Enter needs one Leave, since only Leave lowers
 * checking.
 */
#include "login_guard.h"

#include <algorithm>

namespace fileserver {

namespace {

// Failures older than this no longer count.
constexpr auto ForgetAfter = std::chrono::minutes(15);
// Past this many remembered names or addresses, the records whose failures are forgotten go.
constexpr size_t PruneAbove = 10000;
// Password checks at once from an address without recent failures (the server runs two at a
// time in all), and from one with failures.
constexpr uint32_t ChecksPerAddress = 2;
constexpr uint32_t ChecksPerFailingAddress = 1;

}  // namespace

// Prunes only once a map holds more than PruneAbove records, then drops those with no running
// check whose last failure is over ForgetAfter old.
void LoginGuard::Forget(std::unordered_map<std::string, Record>& records, Clock::time_point now) {
    if (records.size() <= PruneAbove) return;
    for (auto it = records.begin(); it != records.end();) {
        if (it->second.checking == 0 && now - it->second.lastFailure > ForgetAfter) it = records.erase(it);
        else ++it;
    }
}

// Defaults traced, 2 free per account: failure 1 sets nothing, 2 backs off 1 s, 3 two s, 4 four s,
// and from 7 the 32 s is capped at 30 s; at most 20 doublings keep the shift in range.
void LoginGuard::Failed(Record& record, uint32_t freeFailures, Clock::time_point now) {
    if (now - record.lastFailure > ForgetAfter) record.failures = 0;
    record.lastFailure = now;
    ++record.failures;
    if (record.failures < freeFailures || config_.loginBackoffMs == 0) return;
    const uint32_t doublings = std::min<uint32_t>(record.failures - freeFailures, 20);
    const uint64_t delayMs = std::min<uint64_t>(uint64_t(config_.loginBackoffMs) << doublings, config_.loginBackoffMaxMs);
    record.backedOffUntil = now + std::chrono::milliseconds(delayMs);
}

LoginGuard::Entry LoginGuard::Enter(const std::string& address, const std::string& account) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Fixed once, so repeated wake-ups never stretch the total wait past loginBackoffMaxMs.
    const auto giveUp = Clock::now() + std::chrono::milliseconds(config_.loginBackoffMaxMs);
    for (;;) {
        const auto now = Clock::now();
        Record& byAddress = addresses_[address];
        const auto byAccount = accounts_.find(account);
        if (byAddress.backedOffUntil > now || (byAccount != accounts_.end() && byAccount->second.backedOffUntil > now))
            return Entry::BackedOff;
        const bool failing = byAddress.failures > 0 && now - byAddress.lastFailure <= ForgetAfter;
        if (byAddress.checking < (failing ? ChecksPerFailingAddress : ChecksPerAddress)) {
            ++byAddress.checking;
            return Entry::Admitted;
        }
        // Each wake-up re-checks back-off and capacity from scratch, as Leave may have changed
        // either.
        if (changed_.wait_until(lock, giveUp) == std::cv_status::timeout) return Entry::Busy;
    }
}

void LoginGuard::Leave(const std::string& address, const std::string& account, bool success) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto now = Clock::now();
        Record& byAddress = addresses_[address];
        --byAddress.checking;
        if (success) {
            // A good login clears the account's record; the address keeps its failures.
            accounts_.erase(account);
        } else {
            Failed(byAddress, config_.freeLoginFailuresPerAddress, now);
            Failed(accounts_[account], config_.freeLoginFailuresPerAccount, now);
        }
        Forget(addresses_, now);
        Forget(accounts_, now);
    }
    changed_.notify_all();
}

}  // namespace fileserver
