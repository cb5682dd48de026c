#include "platform/durable_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

}  // namespace

DurableFile::DurableFile(std::string target, mode_t mode) : target_(std::move(target)) {
    temporary_ = TemporaryTemplate(target_);
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        temporary_.clear();
        return;
    }
    if (::fchmod(fd_, mode) != 0) {
        error_ = errno;
        Discard();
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
    size_t next = 0;
    while (fd_ >= 0 && !error_) {
        while (next < pieces.size() && pieces[next].iov_len == 0) ++next;
        if (next == pieces.size()) break;
        const int count = int(std::min<size_t>(pieces.size() - next, IOV_MAX));
        ssize_t done = ::writev(fd_, pieces.data() + next, count);
        if (done < 0) {
            if (errno != EINTR) error_ = errno;
            continue;
        }
        if (done == 0) error_ = ENOSPC;
        written_ += uint64_t(done);
        StartWriteback();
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
    error_ = SyncFolder(FolderOf(path));
    return error_;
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
