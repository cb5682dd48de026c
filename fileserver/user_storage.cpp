/*
 * Maps each user ID to a flat folder under the data directory and enforces upload limits. Prepare
 * runs before serving; it empties the temporary area and makes folders and files private. Reserve
 * checks per-file size, listing size and per-user space, counting bytes promised to uploads in
 * progress in reserved_, and every successful Reserve needs a Release of the same size when that
 * upload ends.
 */
#include "user_storage.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "server/wire_packet.h"

namespace fs = std::filesystem;

namespace fileserver {

bool ValidFileName(const std::string& name) {
    // Any name containing "..", such as "a..b", is refused, not only the exact "..": with "/" and
    // "\" also refused, no name can leave the user's folder.
    if (name.empty() || name.size() > 255 || name == "." || name.find("..") != std::string::npos) return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return name.find_first_of("\"*/:<>?\\|") == std::string::npos;
}

UserStorage::UserStorage(const ServerConfig& config) : config_(config) {}

bool UserStorage::Prepare(std::string& error) {
    const fs::path data(config_.dataDir), files = data / "files", temporary = data / "tmp";
    std::error_code ec;
    // Uploads cut short by a previous run are never finished: their temporary area starts empty.
    fs::remove_all(temporary, ec);
    // Each later step runs only while nothing has failed, so the first error's code is the one
    // reported.
    int failure = ec ? ec.value() : 0;
    for (const fs::path& folder : {data, files, temporary}) {
        if (failure == 0) failure = platform::CreateFolders(folder.string(), platform::PrivateFolderMode);
        // The files and tmp folders get their mode set even when they already existed; the data
        // folder itself is left as it is.
        if (failure == 0 && folder != data) fs::permissions(folder, fs::perms(platform::PrivateFolderMode), ec);
    }
    // Folders and files stored by older versions, which were readable by everyone.
    for (fs::directory_iterator user(files, ec), end; failure == 0 && !ec && user != end; user.increment(ec)) {
        std::error_code ignored;
        if (!user->is_directory(ignored)) continue;
        fs::permissions(user->path(), fs::perms(platform::PrivateFolderMode), ignored);
        for (fs::directory_iterator file(user->path(), ignored), last; !ignored && file != last; file.increment(ignored))
            if (file->is_regular_file(ignored)) fs::permissions(file->path(), fs::perms(platform::PrivateFileMode), ignored);
    }
    if (failure == 0 && ec) failure = ec.value();
    if (failure != 0) error = "cannot prepare the data folder " + config_.dataDir + ": " + std::strerror(failure);
    return failure == 0;
}

std::string UserStorage::UserFolder(int64_t userId) const {
    return (fs::path(config_.dataDir) / "files" / std::to_string(userId)).string();
}

std::string UserStorage::FilePath(int64_t userId, const std::string& name) const {
    return (fs::path(UserFolder(userId)) / name).string();
}

std::unique_ptr<platform::DurableFile> UserStorage::CreateUploadFile() const {
    return std::make_unique<platform::DurableFile>((fs::path(config_.dataDir) / "tmp" / "upload").string(),
                                                   platform::PrivateFileMode);
}

void UserStorage::RemoveUserFolder(int64_t userId) const {
    std::error_code ec;
    fs::remove_all(UserFolder(userId), ec);
}

std::vector<std::string> UserStorage::List(int64_t userId) const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing folder, as for a user who has stored nothing, ends the loop at once and gives an
    // empty list; sorting lets Reserve use binary_search.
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
    // The listing must fit one packet, each name costing its bytes plus one, e.g. "a" and "bc"
    // take 5; replacing adds no name, so it skips this check.
    if (!replacing && listBytes + name.size() + 1 > server::MaxPayloadSize) {
        reason = "Too many files: erase some first";
        return false;
    }
    std::error_code ec;
    const uint64_t replaced = replacing ? fs::file_size(FilePath(userId, name), ec) : 0;
    const std::lock_guard<std::mutex> lock(mutex_);
    // Example: 10 GiB on disk, replacing 2 GiB, 1 GiB reserved elsewhere gives 9 GiB used, so a 55
    // GiB upload still fits a 64 GiB limit.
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
    // Clamped at zero; the user's entry stays in the map.
    reserved = reserved >= size ? reserved - size : 0;
}

}  // namespace fileserver
