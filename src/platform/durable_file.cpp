#include "platform/durable_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <set>

namespace platform {
namespace {

// Room for the dot, ".tmp-XXXXXX" and the stem within the 255-byte name limit.
constexpr size_t MaxStemBytes = 200;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string TemporaryTemplate(const std::string& target) {
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
    return folder + "." + name.substr(0, MaxStemBytes) + ".tmp-XXXXXX";
}

// Writes the pieces in order, continuing after partial writes; adds what went out to
// `written` and calls `progressed` after each write. 0 or the errno that stopped it.
template <typename Progressed>
int WriteAllPieces(int fd, std::vector<iovec>& pieces, uint64_t& written, Progressed progressed) {
    size_t next = 0;
    for (;;) {
        while (next < pieces.size() && pieces[next].iov_len == 0) ++next;
        if (next == pieces.size()) return 0;
        const int count = int(std::min<size_t>(pieces.size() - next, IOV_MAX));
        ssize_t done = ::writev(fd, pieces.data() + next, count);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return errno;
        if (done == 0) return ENOSPC;
        written += uint64_t(done);
        progressed();
        // Skip what went out; a piece written in part continues where it stopped.
        while (done > 0 && next < pieces.size()) {
            iovec& piece = pieces[next];
            const size_t taken = std::min(size_t(done), piece.iov_len);
            piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
            piece.iov_len -= taken;
            done -= ssize_t(taken);
            if (piece.iov_len == 0) ++next;
        }
    }
}

// Temporaries of `target` left by a writer that was killed or lost its power: untouched for an
// hour, no writer is still at them. They are hidden, so nobody else would ever remove them.
constexpr time_t StaleAfterSeconds = 3600;

// The name of a temporary of `target` without its six random characters.
std::string TemporaryPrefix(const std::string& target) {
    const std::string pattern = TemporaryTemplate(target);
    const size_t start = pattern.find_last_of('/') + 1;  // npos + 1 == 0
    return pattern.substr(start, pattern.size() - start - 6);
}

// Removes, in one pass over `folder`, the stale temporaries of the targets whose prefixes are
// given.
void RemoveStaleTemporaries(const std::string& folder, const std::set<std::string>& prefixes) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= 6 || prefixes.count(name.substr(0, name.size() - 6)) == 0) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            now - info.st_mtime > StaleAfterSeconds)
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

// A hidden temporary beside `target` with exactly `mode`; its descriptor, or -1 with errno.
int CreateTemporary(const std::string& target, mode_t mode, std::string& temporary) {
    temporary = TemporaryTemplate(target);
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

DurableFile::DurableFile(std::string target, mode_t mode) : target_(std::move(target)) {
    fd_ = CreateTemporary(target_, mode, temporary_);
    if (fd_ < 0) {
        error_ = errno;
        temporary_.clear();
    }
}

DurableFile::~DurableFile() { Discard(); }

void DurableFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

void DurableFile::Reserve(uint64_t bytes) {
    if (fd_ < 0 || error_ || bytes == 0) return;
    // File systems without fallocate simply allocate while writing.
    if (::fallocate(fd_, 0, 0, off_t(bytes)) == 0) reserved_ = bytes;
    else if (errno == ENOSPC || errno == EFBIG) error_ = errno;
}

void DurableFile::Write(const void* data, size_t size) {
    std::vector<iovec> piece{{const_cast<void*>(data), size}};
    WritePieces(piece);
}

void DurableFile::WritePieces(std::vector<iovec>& pieces) {
    if (fd_ >= 0 && !error_) error_ = WriteAllPieces(fd_, pieces, written_, [this] { StartWriteback(); });
}

// A big file is handed to the disk while it is being written, so that the sync at Commit finds
// most of it written back already instead of starting on all of it (nearly halves the time of a
// durable write of some hundred megabytes). Only a hint: the sync still decides.
void DurableFile::StartWriteback() {
    constexpr uint64_t Batch = uint64_t(8) << 20;
    if (written_ - writebackStarted_ < Batch) return;
    ::sync_file_range(fd_, off_t(writebackStarted_), off_t(written_ - writebackStarted_), SYNC_FILE_RANGE_WRITE);
    writebackStarted_ = written_;
}

int DurableFile::Commit() { return CommitTo(target_); }

int DurableFile::CommitTo(const std::string& path) {
    if (fd_ < 0) {
        if (!error_) error_ = EBADF;  // committed before, or never opened
        return error_;
    }
    // A reservation must never leave padding behind the real contents.
    if (!error_ && reserved_ > written_ && ::ftruncate(fd_, off_t(written_)) != 0) error_ = errno;
    if (!error_ && ::fsync(fd_) != 0) error_ = errno;
    if (::close(fd_) != 0 && !error_) error_ = errno;
    fd_ = -1;
    if (!error_ && ::rename(temporary_.c_str(), path.c_str()) != 0) error_ = errno;
    if (error_) {
        Discard();
        return error_;
    }
    temporary_.clear();
    RemoveStaleTemporaries(FolderOf(target_), {TemporaryPrefix(target_)});
    error_ = SyncFolder(FolderOf(path));
    return error_;
}

DurableBatch::~DurableBatch() { Discard(); }

void DurableBatch::Discard() {
    for (const Pending& p : pending_) ::unlink(p.temporary.c_str());
    pending_.clear();
}

int DurableBatch::Write(const std::string& target, const void* data, size_t size, mode_t mode) {
    failed_ = target;
    std::string temporary;
    const int fd = CreateTemporary(target, mode, temporary);
    if (fd < 0) return errno;
    pending_.push_back({temporary, target});
    std::vector<iovec> piece{{const_cast<void*>(data), size}};
    uint64_t written = 0;
    int error = WriteAllPieces(fd, piece, written, [] {});
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

int DurableBatch::Commit() {
    std::vector<std::string> folders;
    for (const Pending& p : pending_)
        if (const std::string folder = FolderOf(p.target); std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    // One sync per file system puts every temporary on disk before any rename (folders on the
    // same file system cost little after the first).
    int error = 0;
    for (const std::string& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) error = errno;
        if (fd >= 0) ::close(fd);
        if (error) {
            failed_ = folder;
            break;
        }
    }
    size_t renamed = 0;
    while (error == 0 && renamed < pending_.size()) {
        const Pending& p = pending_[renamed];
        if (::rename(p.temporary.c_str(), p.target.c_str()) != 0) {
            error = errno;
            failed_ = p.target;
        } else {
            ++renamed;
        }
    }
    for (const std::string& folder : folders) {
        std::set<std::string> prefixes;
        for (size_t i = 0; i < renamed; ++i)
            if (FolderOf(pending_[i].target) == folder) prefixes.insert(TemporaryPrefix(pending_[i].target));
        RemoveStaleTemporaries(folder, prefixes);
    }
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(renamed));
    Discard();
    for (const std::string& folder : folders)
        if (const int synced = SyncFolder(folder); error == 0 && synced != 0) {
            error = synced;
            failed_ = folder;
        }
    return error;
}

int WriteFileDurably(const std::string& path, const void* data, size_t size, mode_t mode) {
    DurableFile file(path, mode);
    file.Write(data, size);
    return file.Commit();
}

int SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    if (error == EINVAL) error = 0;  // a file system that cannot sync folders has nothing to lose
    ::close(fd);
    return error;
}

int CreateFolders(const std::string& folder, mode_t mode) {
    if (folder.empty()) return ENOENT;
    size_t end = folder[0] == '/' ? 1 : 0;
    while (end <= folder.size()) {
        end = folder.find('/', end);
        if (end == std::string::npos) end = folder.size();
        const std::string prefix = folder.substr(0, end);
        ++end;
        if (prefix.empty() || prefix.back() == '/') continue;
        if (::mkdir(prefix.c_str(), mode) == 0) {
            ::chmod(prefix.c_str(), mode);  // exactly `mode`, whatever the umask
            continue;
        }
        if (errno != EEXIST) return errno;
        struct stat info {};
        if (::stat(prefix.c_str(), &info) != 0) return errno;
        if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    }
    return 0;
}

}  // namespace platform
