#include "dicom/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dicom {

namespace {
// Headers of typical files end within the first few kilobytes; later reads double what is held.
constexpr size_t FirstRead = 16 * 1024;
}  // namespace

FileBytes::FileBytes(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block the scan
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
    if (end <= loaded_) return true;
    if (fd_ < 0 || end > fileSize_) return false;
    const size_t target = std::min(fileSize_, std::max({end, FirstRead, 2 * loaded_}));
    std::unique_ptr<unsigned char[]> grown(new unsigned char[target]);
    if (loaded_ > 0) std::memcpy(grown.get(), data_.get(), loaded_);
    data_ = std::move(grown);
    while (loaded_ < target) {
        const ssize_t got = ::pread(fd_, data_.get() + loaded_, target - loaded_, off_t(loaded_));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return end <= loaded_;
        loaded_ += size_t(got);
    }
    return true;
}

}  // namespace dicom
