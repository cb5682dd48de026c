#include "dicom/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dicom {

namespace {
// Headers of typical files end within the first few kilobytes.
constexpr size_t ReadChunk = 64 * 1024;
}  // namespace

FileBytes::FileBytes(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat info{};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    fileSize_ = size_t(info.st_size);
}

FileBytes::~FileBytes() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileBytes::Ensure(size_t end) {
    if (end <= data_.size()) return true;
    if (fd_ < 0 || end > fileSize_) return false;
    const size_t target = std::min(fileSize_, std::max(end, data_.size() + ReadChunk));
    size_t have = data_.size();
    data_.resize(target);
    while (have < target) {
        const ssize_t got = ::pread(fd_, data_.data() + have, target - have, off_t(have));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            data_.resize(have);
            return end <= have;
        }
        have += size_t(got);
    }
    return true;
}

}  // namespace dicom
