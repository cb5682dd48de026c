/*
 * Reads and writes session files in host little-endian order: a fixed magic, a header with the
 * volume's dimensions, value range, spacings, orientation and voxel count, then every voxel float,
 * one mask byte per voxel, the mask groups and an optional list of group meshes. Reading goes
 * through BoundedReader, which checks each request against the bytes the file still holds, so
 * declared counts are compared with the file's length before anything is allocated. The two big
 * arrays are filled by two threads at once. Writing goes through FileWriter into a DurableFile
 * sized beforehand by SessionFileSize, which must count exactly the bytes WriteContents puts out.
 */
#include "session/session_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/durable_file.h"
#include "platform/fresh_memory.h"
#include "platform/text_codec.h"
#include "platform/two_threads.h"
#include "volume/document.h"
#include "volume/volume_state.h"

// The arrays are copied between memory and file unchanged, so a big-endian host would misread
// every count and float; the build stops instead.
static_assert(std::endian::native == std::endian::little, "session files are read and written in host byte order");

namespace session {
namespace {

constexpr size_t MagicSize = 22;  // 21 characters and a zero byte

SessionResult Failure(std::string message) { return {false, std::move(message)}; }

// Used for files that start with the right magic but whose contents do not add up; a wrong magic
// gets the plain "Invalid .kiv file", which the browser tells apart by comparing the text.
std::string Damaged(const std::string& reason) { return "Damaged .kiv file: " + reason; }

// Positional read of the whole range; returns 0 or the errno that stopped it.
int ReadRange(int fd, char* p, uint64_t bytes, uint64_t offset) {
    while (bytes > 0) {
        // pread is asked for at most 1 GiB at a time: a 3 GiB range takes at least three calls,
        // and a short read simply loops for the rest.
        const size_t chunk = size_t(std::min<uint64_t>(bytes, 1u << 30));
        const ssize_t n = ::pread(fd, p, chunk, off_t(offset));
        // An interrupted call is not an error: the same range is asked for again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // Without this, a file shorter than its header claims would loop forever, since pread
        // keeps returning 0 at the end.
        if (n == 0) return EIO;  // the file ended early
        p += n;
        offset += uint64_t(n);
        bytes -= uint64_t(n);
    }
    return 0;
}

// Reads from a file without ever going past its end.
class BoundedReader {
public:
    // remaining_ starts at the size from fstat and offset_ at 0; both move only after a successful
    // Read, so a refused or failed read leaves the position unchanged.
    BoundedReader(int fd, uint64_t size) : fd_(fd), remaining_(size) {}
    uint64_t Remaining() const { return remaining_; }
    bool Read(void* out, uint64_t bytes) {
        // A request longer than what is left is refused before any system call; every
        // truncated-file check below relies on this.
        if (bytes > remaining_) return false;
        // Positional reads leave the descriptor's own offset alone, which lets both threads of
        // ReadArrays read from one descriptor at once.
        if (ReadRange(fd_, static_cast<char*>(out), bytes, offset_) != 0) return false;
        offset_ += bytes;
        remaining_ -= bytes;
        return true;
    }
    template <typename T>
    bool Get(T& value) { return Read(&value, sizeof(T)); }
    // Sizes the voxel and mask arrays to `count` values and fills them from the file, both cores
    // at once: copying some hundred megabytes out of the page cache into fresh memory is most of a
    // load. The voxels' value span is found chunk by chunk while each chunk is still in the cache,
    // so the voxels are not read a second time for it. 0 or the errno.
    int ReadArrays(size_t count, std::vector<float>& voxels, std::vector<uint8_t>& mask, volume::ValueSpan& span) {
        // Voxels come first as 4-byte floats, then the mask as one byte per voxel: 1000 voxels
        // take 4000 + 1000 = 5000 bytes.
        const uint64_t voxelBytes = uint64_t(count) * 4, total = voxelBytes + count;
        if (total > remaining_) return EIO;
        // Swapping with an empty vector releases earlier storage; reserve then gets room for at
        // least count values, and the assign calls below never exceed that capacity, so the
        // address stays fixed.
        std::vector<float>().swap(voxels);
        voxels.reserve(count);
        std::vector<uint8_t>().swap(mask);
        mask.reserve(count);
        // Taken before the voxels are cleared: the storage stays where it is.
        char* const voxelStore = reinterpret_cast<char*>(voxels.data());

        // Chunks are rounded up: 100000 voxels are 400000 bytes, which make three full 131072-byte
        // chunks and a fourth of 6784 bytes.
        const uint64_t chunks = (voxelBytes + VoxelChunk - 1) / VoxelChunk;
        // nextChunk hands out chunk numbers to both threads and voxelsSized says the zeroing is
        // done; each thread writes only its own slot of errors and spans.
        std::atomic<uint64_t> nextChunk{0};
        std::atomic<bool> voxelsSized{false};
        int errors[2] = {0, 0};
        volume::ValueSpan spans[2];
        // Moving nextChunk to the end stops both chunk loops, and setting voxelsSized wakes a
        // thread still waiting, so neither thread is left waiting after the other fails.
        const auto stop = [&] {
            nextChunk = chunks;
            voxelsSized = true;
            voxelsSized.notify_one();
        };
        const bool finished = platform::RunOnTwoThreads(
            [&](int part) {
                if (part == 0) {
                    // Clearing the voxels (which touches the lower pages first) takes this core
                    // while the other one makes the upper pages present and fills the mask.
                    voxels.assign(count, 0.0f);
                    // The other thread waits on this flag before reading any voxel chunk, so file
                    // data never lands in storage that assign is still zeroing.
                    voxelsSized = true;
                    voxelsSized.notify_one();
                } else {
                    // The upper half starts at count / 2 floats: with count 7 that is float 3,
                    // leaving 4 floats for this thread.
                    platform::MakePagesPresent(voxelStore + count / 2 * 4, (count - count / 2) * 4);
                    platform::MakePagesPresent(mask.data(), count);
                    mask.assign(count, 0);
                    // The mask lies right after the voxels in the file, hence the offset; it is
                    // read whole while the other core is still clearing voxels.
                    errors[1] = ReadRange(fd_, reinterpret_cast<char*>(mask.data()), count, offset_ + voxelBytes);
                    voxelsSized.wait(false);
                }
                // Then both take chunks of the voxels in turn.
                for (uint64_t c = nextChunk++; c < chunks && errors[part] == 0; c = nextChunk++) {
                    // The last chunk is cut to what is left; 128 KiB is a multiple of 4, so every
                    // chunk holds whole floats.
                    const uint64_t from = c * VoxelChunk, n = std::min(VoxelChunk, voxelBytes - from);
                    errors[part] = ReadRange(fd_, voxelStore + from, n, offset_ + from);
                    // Each thread gathers the span of its own chunks; the two are merged only
                    // after both threads have returned.
                    if (errors[part] == 0)
                        spans[part].Add(volume::ValueSpanOf(reinterpret_cast<const float*>(voxelStore + from), size_t(n / 4)));
                }
                if (errors[part] != 0) stop();
            },
            stop);
        offset_ += total;
        remaining_ -= total;
        spans[0].Add(spans[1]);
        span = spans[0];
        // An unfinished run counts as EIO; otherwise the mask thread's error is reported before
        // the other one's.
        return !finished ? EIO : errors[1] != 0 ? errors[1] : errors[0];
    }

private:
    // Whole floats, small enough to stay in a core's cache until their span is taken.
    static constexpr uint64_t VoxelChunk = 128 << 10;

    int fd_;
    uint64_t offset_ = 0;
    uint64_t remaining_;
};

// Closes the descriptor when it leaves scope, so every early return of ReadSessionFile releases
// it; a negative descriptor is left alone.
class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() { if (fd_ >= 0) ::close(fd_); }
private:
    int fd_;
};

// Reads the group count and then one record per group: a UTF-16 name with its length in code
// units, a colour index byte and a visible byte. Records are appended, so a refused record leaves
// the groups before it in place.
SessionResult ReadGroups(BoundedReader& in, std::vector<volume::MaskGroup>& groups) {
    int32_t count = 0;
    if (!in.Get(count)) return Failure(Damaged("the file ends before the group list"));
    if (count < 0 || count > volume::MaxMaskGroups)
        return Failure(Damaged("it declares " + std::to_string(count) + " mask groups (at most 8 exist)"));
    for (int32_t g = 0; g < count; ++g) {
        int32_t length = 0;
        // The name's bytes are checked against what remains before the string is allocated, so a
        // huge length in a short file costs no memory.
        if (!in.Get(length) || length < 0 || uint64_t(length) * 2 > in.Remaining())
            return Failure(Damaged("a group name runs past the end of the file"));
        std::u16string name(size_t(length), u'\0');
        uint8_t colorIndex = 0, visible = 0;
        if (!in.Read(name.data(), uint64_t(length) * 2) || !in.Get(colorIndex) || !in.Get(visible))
            return Failure(Damaged("the file ends inside a group record"));
        if (colorIndex >= volume::GroupPalette.size())
            return Failure(Damaged("a group has colour index " + std::to_string(colorIndex) + " (0 to 7 exist)"));
        // Any nonzero visible byte counts as visible.
        groups.push_back({platform::Utf16ToUtf8(name), colorIndex, visible != 0});
    }
    return {true, {}};
}

// Each mesh record is a point count, that many floats, an index count and that many int32 indices;
// every count is checked against what remains before its vector is resized.
SessionResult ReadMeshes(BoundedReader& in, std::vector<mesh::GroupMeshData>& meshes) {
    int32_t count = 0;
    // Every mesh record holds at least its two counts.
    if (!in.Get(count) || count < 0 || uint64_t(count) * 8 > in.Remaining())
        return Failure(Damaged("the mesh list runs past the end of the file"));
    meshes.resize(size_t(count));
    for (auto& m : meshes) {
        int32_t points = 0, indices = 0;
        // Points are flat x, y, z floats, so their count must be a multiple of 3; indices come in
        // triangles, so theirs too.
        if (!in.Get(points) || points < 0 || points % 3 != 0 || uint64_t(points) * 4 > in.Remaining())
            return Failure(Damaged("a mesh's point list is broken"));
        m.points.resize(size_t(points));
        if (!in.Read(m.points.data(), uint64_t(points) * 4) || !in.Get(indices) || indices < 0 || indices % 3 != 0 ||
            uint64_t(indices) * 4 > in.Remaining())
            return Failure(Damaged("a mesh's triangle list is broken"));
        m.indices.resize(size_t(indices));
        if (!in.Read(m.indices.data(), uint64_t(indices) * 4)) return Failure(Damaged("a mesh's triangle list is broken"));
        // With 9 floats there are 3 points, so every index must be 0, 1 or 2.
        const int32_t pointCount = points / 3;
        for (int32_t i : m.indices)
            if (i < 0 || i >= pointCount) return Failure(Damaged("a mesh triangle refers to a missing point"));
    }
    return {true, {}};
}

// Gathers the small fields into one buffer; the big arrays go straight from memory to the file.
class FileWriter {
public:
    // The file must outlive the writer; nothing reaches it until the buffer fills or Flush is
    // called.
    explicit FileWriter(platform::DurableFile& file) : file_(file) {}
    template <typename T>
    void Put(const T& value) { Append(&value, sizeof(T)); }
    void Append(const void* data, size_t bytes) {
        // A block of 1 MiB or more is written directly, but the buffer goes first so the bytes
        // keep their order.
        if (bytes >= BufferLimit) {
            Flush();
            file_.Write(data, bytes);
            return;
        }
        buffer_.append(static_cast<const char*>(data), bytes);
        if (buffer_.size() >= BufferLimit) Flush();
    }
    // There is no destructor: bytes still buffered when the writer is dropped are never written,
    // so WriteContents calls this last.
    void Flush() {
        file_.Write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    static constexpr size_t BufferLimit = 1 << 20;
    platform::DurableFile& file_;
    std::string buffer_;
};

// Writes fields in exactly the order ReadSessionFile reads them.
void WriteContents(FileWriter& out, const volume::Volume& v, const std::vector<mesh::GroupMeshData>& meshes) {
    char magic[MagicSize] = {};
    // sizeof includes the terminating zero; the rest of the 22 bytes stays zero from the
    // initialiser.
    std::memcpy(magic, SessionMagic, sizeof(SessionMagic));
    out.Append(magic, MagicSize);
    for (int32_t x : {v.width, v.height, v.depth, v.minValue, v.maxValue}) out.Put(x);
    for (float x : {v.spacingX, v.spacingY, v.spacingZ}) out.Put(x);
    out.Put(v.orientation);
    // WriteSessionFile has already refused more than INT32_MAX voxels, so this conversion keeps
    // the value.
    const int32_t count = int32_t(v.voxels.size());
    out.Put(count);
    out.Append(v.voxels.data(), v.voxels.size() * sizeof(float));
    // The mask always has as many bytes as there are voxels; pad defensively if it ever has not.
    const size_t maskBytes = std::min(v.editMask.size(), v.voxels.size());
    out.Append(v.editMask.data(), maskBytes);
    // Missing mask bytes are written as 0 so the file still holds count mask bytes, as the reader
    // expects.
    for (size_t i = maskBytes; i < v.voxels.size(); ++i) out.Put(uint8_t(0));
    out.Put(int32_t(v.groups.size()));
    for (const auto& g : v.groups) {
        const std::u16string name = platform::Utf8ToUtf16(g.name);
        out.Put(int32_t(name.size()));
        out.Append(name.data(), name.size() * 2);
        out.Put(g.colorIndex);
        out.Put(uint8_t(g.visible ? 1 : 0));
    }
    out.Put(int32_t(meshes.size()));
    for (const auto& m : meshes) {
        out.Put(int32_t(m.points.size()));
        out.Append(m.points.data(), m.points.size() * sizeof(float));
        out.Put(int32_t(m.indices.size()));
        out.Append(m.indices.data(), m.indices.size() * sizeof(int32_t));
    }
    out.Flush();
}

// Counts the magic, the header as ten 4-byte fields, 5 bytes per voxel and the two list counts;
// each group adds its length, 2 bytes per UTF-16 unit and two single bytes, each mesh its two
// counts and 4 bytes per value. A 2 x 2 x 2 volume without groups or meshes: 22 + 40 + 40 + 8 =
// 110.
uint64_t SessionFileSize(const volume::Volume& v, const std::vector<mesh::GroupMeshData>& meshes) {
    uint64_t size = MagicSize + 10 * 4 + uint64_t(v.voxels.size()) * 5 + 4 + 4;
    for (const auto& g : v.groups) size += 4 + platform::Utf8ToUtf16(g.name).size() * 2 + 2;
    for (const auto& m : meshes) size += 8 + (m.points.size() + m.indices.size()) * 4;
    return size;
}

}  // namespace

SessionResult ReadSessionFile(const std::string& path, SessionContents& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failure("Cannot open " + path + ": " + std::strerror(errno));
    FdCloser closer(fd);
    struct stat st {};
    // st_size is a usable length only for a regular file, so directories, devices and pipes are
    // refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Failure("Cannot read " + path + ": not a regular file");
    BoundedReader in(fd, uint64_t(st.st_size));

    char magic[MagicSize] = {};
    // A file shorter than the magic reads what there is; the zeroed rest fails the comparison, so
    // short and foreign files get the same message.
    in.Read(magic, std::min<uint64_t>(MagicSize, in.Remaining()));
    if (std::strncmp(magic, SessionMagic, MagicSize) != 0) return Failure("Invalid .kiv file");

    volume::VolumeData& d = out.data;
    int32_t count = 0;
    if (!in.Get(d.width) || !in.Get(d.height) || !in.Get(d.depth) || !in.Get(d.minValue) || !in.Get(d.maxValue) ||
        !in.Get(d.spacingX) || !in.Get(d.spacingY) || !in.Get(d.spacingZ) || !in.Get(d.orientation) || !in.Get(count))
        return Failure(Damaged("the file ends inside the header"));
    // The file stores no rescale, so the identity one is set.
    d.rescaleSlope = 1.0f;
    d.rescaleIntercept = 0.0f;
    // A 512 x 512 x 300 volume must declare exactly 78643200 voxels.
    if (d.width < 0 || d.height < 0 || d.depth < 0 || count < 0 ||
        uint64_t(d.width) * uint64_t(d.height) * uint64_t(d.depth) != uint64_t(count))
        return Failure(Damaged("it holds " + std::to_string(count) + " voxels for a volume of " +
                               std::to_string(d.width) + " x " + std::to_string(d.height) + " x " +
                               std::to_string(d.depth)));
    // Checked before ReadArrays allocates: 78643200 voxels need 393216000 more bytes in the file.
    if (uint64_t(count) * 5 > in.Remaining()) return Failure(Damaged("the file ends inside the voxel data"));
    volume::ValueSpan span;
    // Errors here come from the system, not the contents, so the message carries strerror rather
    // than the damaged-file text.
    if (const int error = in.ReadArrays(size_t(count), d.voxels, d.mask, span); error != 0)
        return Failure("Cannot read " + path + ": " + std::strerror(error));
    d.voxelSpan = span;

    if (SessionResult r = ReadGroups(in, d.groups); !r.ok) return r;
    // A file ending right after the groups, or with fewer than four bytes more, loads without
    // meshes.
    out.hasMeshes = in.Remaining() >= 4;  // the mesh list is optional
    if (out.hasMeshes) {
        if (SessionResult r = ReadMeshes(in, out.meshes); !r.ok) return r;
    }
    return {true, {}};
}

SessionResult WriteSessionFile(const std::string& path, const volume::Volume& volume,
                               const std::vector<mesh::GroupMeshData>& meshes) {
    // Every count in the file is an int32_t, so anything larger is refused before the file is
    // created.
    if (volume.voxels.size() > size_t(std::numeric_limits<int32_t>::max()))
        return Failure("Cannot save " + path + ": the volume is too large for a session file");
    for (const auto& m : meshes)
        if (m.points.size() > size_t(std::numeric_limits<int32_t>::max()) ||
            m.indices.size() > size_t(std::numeric_limits<int32_t>::max()))
            return Failure("Cannot save " + path + ": a mesh is too large for a session file");

    // Session files hold patient data: private to the user, and complete or not there at all.
    platform::DurableFile file(path, platform::PrivateFileMode);
    // Reserving the blocks first reports a full disk before anything is written.
    file.Reserve(SessionFileSize(volume, meshes));
    FileWriter out(file);
    WriteContents(out, volume, meshes);
    if (const int error = file.Commit(); error != 0) return Failure("Cannot save " + path + ": " + std::strerror(error));
    return {true, {}};
}

SessionResult SaveSession(const std::string& path) {
    SessionResult r = WriteSessionFile(path, volume::CurrentVolume(), mesh::ExportGroupMeshes());
    if (!r.ok) return r;
    // Reached only on success, so a failed save keeps the previous save file and modified state.
    volume::setCurrentSaveFile(path);
    volume::ClearModified();
    return r;
}

SessionResult LoadSession(const std::string& path) {
    SessionContents contents;
    SessionResult r = ReadSessionFile(path, contents);
    if (!r.ok) return r;
    // On refusal the meshes are not imported either.
    if (!volume::SetVolume(std::move(contents.data))) return Failure(Damaged("its arrays do not match its size"));
    // ImportGroupMeshes is called only when the file had a mesh list.
    if (contents.hasMeshes) mesh::ImportGroupMeshes(std::move(contents.meshes));
    volume::setCurrentSaveFile(path);
    volume::ClearModified();
    return r;
}

}  // namespace session
