#include "dataset/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace dataset {

DatasetResult CreateFolders(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec)) return {};
    const std::string why = ec ? ec.message() : "a file of that name is in the way";
    return DatasetResult::Failure("Cannot create folder \"" + folder + "\": " + why + ".");
}

FileWriter::FileWriter(std::string path) : path_(std::move(path)), partialPath_(path_ + ".partial") {
    fd_ = ::open(partialPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) error_ = errno;
}

FileWriter::~FileWriter() {
    if (fd_ < 0) return;
    ::close(fd_);
    std::remove(partialPath_.c_str());
}

void FileWriter::Write(const void* data, size_t size) {
    std::vector<iovec> piece{{const_cast<void*>(data), size}};
    WritePieces(piece);
}

void FileWriter::WritePieces(std::vector<iovec>& pieces) {
    size_t next = 0;
    while (fd_ >= 0 && !error_) {
        while (next < pieces.size() && pieces[next].iov_len == 0) ++next;
        if (next == pieces.size()) break;
        const int count = int(std::min<size_t>(pieces.size() - next, IOV_MAX));
        ssize_t written = ::writev(fd_, pieces.data() + next, count);
        if (written < 0) {
            if (errno != EINTR) error_ = errno;
            continue;
        }
        if (written == 0) error_ = EIO;
        // Skip what went out; a piece written in part continues where it stopped.
        while (written > 0 && next < pieces.size()) {
            iovec& piece = pieces[next];
            const size_t taken = std::min(size_t(written), piece.iov_len);
            piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
            piece.iov_len -= taken;
            written -= ssize_t(taken);
            if (piece.iov_len == 0) ++next;
        }
    }
}

DatasetResult FileWriter::Finish() {
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && !error_) error_ = errno;
        fd_ = -1;
        if (!error_ && std::rename(partialPath_.c_str(), path_.c_str()) != 0) error_ = errno;
        if (error_) std::remove(partialPath_.c_str());
    }
    if (!error_) return {};
    return DatasetResult::Failure("Cannot write \"" + path_ + "\": " + std::strerror(error_) + ".");
}

DatasetResult WriteWholeFile(const std::string& path, const void* data, size_t size) {
    FileWriter writer(path);
    writer.Write(data, size);
    return writer.Finish();
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    uint8_t chunk[65536];
    size_t got = 0;
    try {
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        return false;
    }
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

}  // namespace dataset
