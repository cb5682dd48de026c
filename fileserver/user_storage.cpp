#include "user_storage.h"

#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "server/wire_packet.h"

namespace fs = std::filesystem;

namespace fileserver {

bool ValidFileName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name.find("..") != std::string::npos) return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return name.find_first_of("\"*/:<>?\\|") == std::string::npos;
}

UserStorage::UserStorage(const ServerConfig& config) : config_(config) {}

bool UserStorage::Prepare(std::string& error) {
    std::error_code ec;
    fs::create_directories(fs::path(config_.dataDir) / "files", ec);
    if (!ec) fs::remove_all(fs::path(config_.dataDir) / "tmp", ec);
    if (!ec) fs::create_directories(fs::path(config_.dataDir) / "tmp", ec);
    if (ec) error = "cannot prepare the data folder " + config_.dataDir + ": " + ec.message();
    return !ec;
}

std::string UserStorage::UserFolder(int64_t userId) const {
    return (fs::path(config_.dataDir) / "files" / std::to_string(userId)).string();
}

std::string UserStorage::FilePath(int64_t userId, const std::string& name) const {
    return (fs::path(UserFolder(userId)) / name).string();
}

int UserStorage::CreateUploadFile(std::string& path) const {
    path = (fs::path(config_.dataDir) / "tmp" / "upload-XXXXXX").string();
    return mkostemp(path.data(), O_CLOEXEC);
}

void UserStorage::RemoveUserFolder(int64_t userId) const {
    std::error_code ec;
    fs::remove_all(UserFolder(userId), ec);
}

std::vector<std::string> UserStorage::List(int64_t userId) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(UserFolder(userId), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

uint64_t UserStorage::UsedBytes(int64_t userId) const {
    uint64_t used = 0;
    std::error_code ec;
    for (fs::directory_iterator it(UserFolder(userId), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        const auto size = it->file_size(sizeError);
        if (!sizeError) used += size;
    }
    return used;
}

bool UserStorage::Reserve(int64_t userId, const std::string& name, uint64_t size, std::string& reason) {
    if (size > config_.maxFileBytes) {
        reason = "File too large: the limit is " + std::to_string(config_.maxFileBytes) + " bytes";
        return false;
    }
    const auto names = List(userId);
    const bool replacing = std::binary_search(names.begin(), names.end(), name);
    size_t listBytes = 0;
    for (const auto& existing : names) listBytes += existing.size() + 1;
    if (!replacing && listBytes + name.size() + 1 > server::MaxPayloadSize) {
        reason = "Too many files: erase some first";
        return false;
    }
    std::error_code ec;
    const uint64_t replaced = replacing ? fs::file_size(FilePath(userId, name), ec) : 0;
    const std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t used = UsedBytes(userId) - (ec ? 0 : replaced) + reserved_[userId];
    if (used + size > config_.maxUserBytes) {
        reason = "Not enough space: the limit per user is " + std::to_string(config_.maxUserBytes) + " bytes";
        return false;
    }
    reserved_[userId] += size;
    return true;
}

void UserStorage::Release(int64_t userId, uint64_t size) {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto& reserved = reserved_[userId];
    reserved = reserved >= size ? reserved - size : 0;
}

}  // namespace fileserver
