#pragma once
// The bytes of one file, read on demand from its start: header checks read a prefix, pixel
// decoding reads the whole file once and hands the same buffer to the DICOM reader.

#include <cstddef>
#include <memory>
#include <string>

namespace dicom {

class FileBytes {
public:
    // Opens the file; Valid() is false when it cannot be opened or is not a regular file.
    explicit FileBytes(const std::string& path);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    bool Valid() const { return fd_ >= 0; }
    size_t FileSize() const { return fileSize_; }
    // Makes bytes [0, end) available; false when the file is shorter or a read fails.
    bool Ensure(size_t end);
    bool EnsureAll() { return Ensure(fileSize_); }
    const unsigned char* Data() const { return data_.get(); }
    size_t Loaded() const { return loaded_; }

private:
    int fd_ = -1;
    size_t fileSize_ = 0;
    // Not a vector: its zero-filling would write every byte once more before the read does.
    std::unique_ptr<unsigned char[]> data_;
    size_t loaded_ = 0;
};

}  // namespace dicom
