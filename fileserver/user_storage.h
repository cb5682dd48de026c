#pragma once
// Per-user folders under <data>/files/<user id>/, flat (no sub-folders). Uploads are written
// under <data>/tmp/ and renamed into place only when complete, so a listing never shows one in
// progress. Folders are 0700 and files 0600: they hold patient data.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/durable_file.h"
#include "server_config.h"

namespace fileserver {

// A stored file name: 1..255 bytes, no separators, no "..", none of the characters the client
// replaces, no control characters.
bool ValidFileName(const std::string& name);

class UserStorage {
public:
    explicit UserStorage(const ServerConfig& config);

    // Creates the folders and clears uploads left over by a previous run.
    bool Prepare(std::string& error);
    std::string UserFolder(int64_t userId) const;
    std::string FilePath(int64_t userId, const std::string& name) const;
    // A fresh temporary file for an upload (its error() tells whether it could be made).
    std::unique_ptr<platform::DurableFile> CreateUploadFile() const;
    void RemoveUserFolder(int64_t userId) const;

    // Names of the user's files, sorted.
    std::vector<std::string> List(int64_t userId) const;
    uint64_t UsedBytes(int64_t userId) const;

    // Reserves space for an upload that replaces `name`; false with the reason when the
    // per-file or per-user limit, or the list size, would be exceeded.
    bool Reserve(int64_t userId, const std::string& name, uint64_t size, std::string& reason);
    void Release(int64_t userId, uint64_t size);

    const ServerConfig& config() const { return config_; }

private:
    const ServerConfig& config_;
    std::mutex mutex_;
    std::unordered_map<int64_t, uint64_t> reserved_;  // bytes of uploads in progress per user
};

}  // namespace fileserver
