#pragma once
// Replacing a file so that a crash or power cut at any moment leaves either the complete old
// file or the complete new one. The bytes go to a hidden temporary file beside the target
// (".<name>.tmp-XXXXXX", same file system, so the final rename is atomic); Commit syncs it to
// disk, renames it over the target and syncs the folder, so the rename itself survives too.
// A writer that fails or is dropped before Commit removes its temporary and leaves the target
// untouched. A commit also removes the target's temporaries that a killed writer left behind
// (hidden, untouched for an hour).

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Files that can hold patient data or credentials, and the folders that hold them.
inline constexpr mode_t PrivateFileMode = 0600;
inline constexpr mode_t PrivateFolderMode = 0700;

class DurableFile {
public:
    // Creates the temporary file with exactly `mode` (the umask does not apply).
    explicit DurableFile(std::string target, mode_t mode = PrivateFileMode);
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Reserves the blocks of a file of `bytes` up front, so a full disk is reported before
    // anything is written; Commit trims whatever was reserved but not written.
    void Reserve(uint64_t bytes);
    // Appends straight from the caller's memory, no copy.
    void Write(const void* data, size_t size);
    // Appends the pieces in order, many per system call; `pieces` is used up.
    void WritePieces(std::vector<iovec>& pieces);

    // Syncs, renames over the target and syncs the folder; 0 or the errno that stopped it.
    int Commit();
    // The same, but puts the bytes at `path` (in the same folder) instead of the target.
    int CommitTo(const std::string& path);

    // 0 while every step so far succeeded, else the first errno.
    int error() const { return error_; }
    uint64_t written() const { return written_; }
    const std::string& target() const { return target_; }

private:
    void Discard();
    void StartWriteback();

    std::string target_, temporary_;
    int fd_ = -1;
    int error_ = 0;
    uint64_t written_ = 0, reserved_ = 0, writebackStarted_ = 0;
};

// Replaces many files together, for exports of one file per slice: each is written to its hidden
// temporary file and closed; Commit makes them all durable with one sync of the file system
// instead of one per file, renames each over its target and syncs each folder once. A crash
// leaves every target complete, old or new. A batch dropped before Commit removes its
// temporaries and leaves the targets untouched.
class DurableBatch {
public:
    DurableBatch() = default;
    ~DurableBatch();
    DurableBatch(const DurableBatch&) = delete;
    DurableBatch& operator=(const DurableBatch&) = delete;

    // 0 or an errno; after a failure the batch can only be dropped.
    int Write(const std::string& target, const void* data, size_t size, mode_t mode = PrivateFileMode);
    // 0 or an errno; targets before the one that failed are replaced, the others untouched.
    int Commit();
    // The target (or folder) that the last failure concerns.
    const std::string& failed() const { return failed_; }

private:
    struct Pending {
        std::string temporary, target;
    };
    void Discard();

    std::vector<Pending> pending_;
    std::string failed_;
};

// Writes `size` bytes as the whole file at `path`, durably; 0 or an errno.
int WriteFileDurably(const std::string& path, const void* data, size_t size, mode_t mode = PrivateFileMode);

// Syncs a folder's entries (after a file in it was created, renamed or removed); 0 or an errno.
int SyncFolder(const std::string& folder);

// Creates the folder and its missing parents with `mode`; folders that exist are left as they
// are. 0 or an errno (ENOTDIR when something that is not a folder is in the way).
int CreateFolders(const std::string& folder, mode_t mode = PrivateFolderMode);

}  // namespace platform
