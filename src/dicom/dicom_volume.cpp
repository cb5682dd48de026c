#include "dicom/dicom_volume.h"

#include <gdcmImageReader.h>
#include <gdcmStringFilter.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "dicom/dicom_series.h"
#include "dicom/dicom_tags.h"
#include "dicom/dicom_text.h"
#include "dicom/file_check.h"
#include "dicom/library_output.h"
#include "dicom/memory_stream.h"
#include "platform/fresh_memory.h"
#include "platform/text_codec.h"
#include "platform/two_threads.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace dicom {
namespace {

struct SliceFile {
    std::string path;
    std::u16string sortPath;  // slices at one position are ordered by UTF-16 code units
    double position = 0;      // third Image Position value
    std::string positionText;
};

double ThirdPosition(const std::string& text) {
    const std::vector<double> numbers = BackslashNumbers(text, 3);
    // A position that is not a finite number would break the ordering; it counts as absent.
    return numbers.size() == 3 && std::isfinite(numbers[2]) ? numbers[2] : 0.0;
}

// One file read whole into memory, checked, and parsed by the image reader from that memory.
class FullImage {
public:
    explicit FullImage(const std::string& path) : bytes_(path) {}
    bool Read() {
        if (!bytes_.EnsureAll() || !CheckDicomStructure(bytes_, CheckExtent::WholeFile)) return false;
        stream_.emplace(bytes_.Data(), bytes_.Loaded());
        reader_.SetStream(*stream_);
        return reader_.Read() && NativePixelsComplete();
    }
    const gdcm::Image& Image() const { return reader_.GetImage(); }
    std::string Text(const gdcm::Tag& tag) const {
        gdcm::StringFilter filter;
        filter.SetFile(reader_.GetFile());
        return filter.ToString(tag);
    }

private:
    // Uncompressed pixel data shorter than its header's image size decodes "successfully" with an
    // undefined tail; such a file counts as unreadable. Compressed data is sized by its codec.
    bool NativePixelsComplete() const {
        const gdcm::DataSet& dataSet = reader_.GetFile().GetDataSet();
        if (!dataSet.FindDataElement(tags::PixelData)) return true;
        const gdcm::ByteValue* stored = dataSet.GetDataElement(tags::PixelData).GetByteValue();
        if (!stored) return true;
        const gdcm::Image& image = reader_.GetImage();
        const gdcm::PixelFormat format = image.GetPixelFormat();
        const uint64_t needed = uint64_t(image.GetDimension(0)) * image.GetDimension(1) * image.GetDimension(2) *
                                format.GetSamplesPerPixel() * format.GetBitsAllocated() / 8;
        return stored->GetLength() >= needed;
    }

    FileBytes bytes_;
    std::optional<MemoryStream> stream_;
    gdcm::ImageReader reader_;
};

struct Rescale {
    float slope = 1.0f, intercept = 0.0f;
};

template <typename T>
void ConvertValues(const char* buffer, size_t count, Rescale rescale, float* out) {
    for (size_t i = 0; i < count; ++i) {
        T value;
        std::memcpy(&value, buffer + i * sizeof(T), sizeof(T));
        out[i] = float(value) * rescale.slope + rescale.intercept;
    }
}

// Converts the first width*height values of the decoded image into the slot. False (slot left 0)
// for a sample type other than unsigned 8-bit, unsigned or signed 16-bit, for an image of another
// size than the first slice, and when decoding fails or yields fewer bytes than the slice needs.
bool ConvertSlice(const gdcm::Image& image, uint32_t width, uint32_t height, Rescale rescale,
                  std::vector<char>& scratch, float* slot, volume::ValueSpan& span) {
    const unsigned int* dims = image.GetDimensions();
    if (dims[0] != width || dims[1] != height) return false;
    const gdcm::PixelFormat format = image.GetPixelFormat();
    const auto type = format.GetScalarType();
    if (type != gdcm::PixelFormat::UINT16 && type != gdcm::PixelFormat::INT16 && type != gdcm::PixelFormat::UINT8)
        return false;
    const size_t count = size_t(width) * height;
    const size_t length = image.GetBufferLength();
    if (length < count * format.GetPixelSize()) return false;
    scratch.resize(length);
    if (!image.GetBuffer(scratch.data())) return false;
    if (type == gdcm::PixelFormat::UINT16) ConvertValues<uint16_t>(scratch.data(), count, rescale, slot);
    else if (type == gdcm::PixelFormat::INT16) ConvertValues<int16_t>(scratch.data(), count, rescale, slot);
    else ConvertValues<uint8_t>(scratch.data(), count, rescale, slot);
    span = volume::ValueSpanOf(slot, count);  // while the slice is in the cache
    return true;
}

// Truncation toward zero into the window's integer range; nothing for values it cannot hold.
std::optional<int32_t> TruncToInt(double value) {
    const double t = std::trunc(value);
    if (!(t >= double(std::numeric_limits<int32_t>::min()) && t <= double(std::numeric_limits<int32_t>::max())))
        return std::nullopt;
    return int32_t(t);
}

// Window Center c and Width w give c - w .. c + w (the full width on each side of the centre).
void ApplyWindowTexts(const std::string& centerText, const std::string& widthText, volume::VolumeData& data) {
    if (centerText.empty() || widthText.empty()) return;
    const auto center = LeadingFloat(centerText);
    const auto width = LeadingFloat(widthText);
    if (!center || !width) return;
    const float low = *center - *width;
    const float high = *center + *width;
    const auto minValue = TruncToInt(low), maxValue = TruncToInt(high);
    if (!minValue || !maxValue) return;
    data.minValue = *minValue;
    data.maxValue = *maxValue;
}

std::optional<Rescale> ReadRescale(const FullImage& first) {
    Rescale rescale;
    const std::string slopeText = first.Text(tags::RescaleSlope), interceptText = first.Text(tags::RescaleIntercept);
    if (!slopeText.empty()) {
        const auto slope = LeadingFloat(slopeText);
        if (!slope || !std::isfinite(*slope)) return std::nullopt;
        rescale.slope = *slope;
    }
    if (!interceptText.empty()) {
        const auto intercept = LeadingFloat(interceptText);
        if (!intercept || !std::isfinite(*intercept)) return std::nullopt;
        rescale.intercept = *intercept;
    }
    return rescale;
}

// Slice spacing from the first and last positions; the reader's value stays when the positions
// do not both hold three numbers, or coincide (a zero spacing would flatten the volume).
float SliceSpacing(const std::string& firstText, const std::string& lastText, size_t count, double provisional) {
    if (count < 2) return float(provisional);
    const std::vector<double> a = BackslashNumbers(firstText, 3), b = BackslashNumbers(lastText, 3);
    if (a.size() != 3 || b.size() != 3) return float(provisional);
    const double distance = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    const double spacing = distance / double(count - 1);
    return std::isfinite(spacing) && spacing > 0 ? float(spacing) : float(provisional);
}

// Headers of all files, read on both cores; files whose header is damaged are dropped. Empty when
// the library throws (out of memory on a hostile header).
std::vector<SliceFile> ReadSliceHeaders(const std::vector<std::string>& files) {
    std::vector<std::optional<SliceFile>> slots(files.size());
    std::atomic<size_t> next{0};
    const bool finished = platform::RunOnTwoThreads(
        [&](int) {
            for (size_t i = next++; i < files.size(); i = next++) {
                SliceFile slice;
                FileBytes header(files[i]);
                if (!CheckDicomStructure(header, CheckExtent::Header, &slice.positionText)) continue;
                slice.path = files[i];
                slice.sortPath = platform::Utf8ToUtf16(files[i]);
                slice.position = slice.positionText.empty() ? 0.0 : ThirdPosition(slice.positionText);
                slots[i] = std::move(slice);
            }
        },
        [&] { next = files.size(); });
    std::vector<SliceFile> slices;
    if (!finished) return slices;
    for (auto& slot : slots)
        if (slot) slices.push_back(std::move(*slot));
    std::sort(slices.begin(), slices.end(), [](const SliceFile& a, const SliceFile& b) {
        if (a.position != b.position) return a.position < b.position;
        if (a.sortPath != b.sortPath) return a.sortPath < b.sortPath;
        return a.path < b.path;
    });
    return slices;
}

// The first slice in order whose file reads whole (it describes the volume): its index, or the
// slice count when none does.
size_t ReadFirstImage(const std::vector<SliceFile>& slices, std::optional<FullImage>& first) {
    for (size_t i = 0; i < slices.size(); ++i) {
        first.emplace(slices[i].path);
        if (first->Read()) return i;
    }
    first.reset();
    return slices.size();
}

// What the first image says about the whole volume: size, rescale, window, orientation and
// in-plane spacing. False for an empty image, a volume beyond 2^31 - 1 voxels (session files count
// voxels in 32 bits; refused before any memory is taken for it) or a rescale that is no number.
bool DescribeVolume(const FullImage& first, size_t count, volume::VolumeData& data, Rescale& rescale) {
    const unsigned int* dims = first.Image().GetDimensions();
    if (dims[0] == 0 || dims[1] == 0) return false;
    if (uint64_t(dims[0]) * dims[1] * count > uint64_t(INT32_MAX)) return false;
    const auto readRescale = ReadRescale(first);
    if (!readRescale) return false;
    rescale = *readRescale;
    data.width = int32_t(dims[0]);
    data.height = int32_t(dims[1]);
    data.rescaleSlope = rescale.slope;
    data.rescaleIntercept = rescale.intercept;
    ApplyWindowTexts(first.Text(tags::WindowCenter), first.Text(tags::WindowWidth), data);
    const std::vector<double> cosines = BackslashNumbers(first.Text(tags::ImageOrientation), 6);
    data.orientation = cosines.size() == 6 ? int32_t(ClassifyOrientation(cosines.data())) : 0;
    const double* spacing = first.Image().GetSpacing();
    data.spacingX = float(spacing[0]);
    data.spacingY = float(spacing[1]);
    data.spacingZ = float(spacing[2]);  // provisional: the slice positions decide
    return true;
}

// What reading each slice's file gave.
struct SliceReads {
    std::vector<char> readOk, converted;
    // Value span of each converted slice: that of the volume is handed to installing it, and
    // gives the display window when the files do not.
    std::vector<volume::ValueSpan> spans;
};

// Reads and converts every slice from `firstIndex` on (the first one is already read) into its
// slot of the voxels, on both cores; the calling thread reports progress. False when the library
// throws.
bool ReadAllSlices(const std::vector<SliceFile>& slices, size_t firstIndex, std::optional<FullImage>& first,
                   Rescale rescale, volume::VolumeData& data, SliceReads& reads,
                   const platform::ProgressCallback& progress) {
    const size_t count = slices.size();
    const uint32_t width = uint32_t(data.width), height = uint32_t(data.height);
    const size_t sliceSize = size_t(width) * height;
    platform::AssignZerosInFreshMemory(data.voxels, sliceSize * count);
    reads.readOk.assign(count, 0);
    reads.converted.assign(count, 0);
    reads.spans.assign(count, volume::ValueSpan{});
    {
        std::vector<char> scratch;
        reads.readOk[firstIndex] = 1;
        reads.converted[firstIndex] = ConvertSlice(first->Image(), width, height, rescale, scratch,
                                                   data.voxels.data() + firstIndex * sliceSize, reads.spans[firstIndex]);
        first.reset();
    }
    const int32_t progressTotal = int32_t(std::min<size_t>(count, INT32_MAX));
    std::atomic<size_t> next{firstIndex + 1};
    std::atomic<int32_t> done{int32_t(firstIndex + 1)};
    if (progress) progress(done, progressTotal);
    return platform::RunOnTwoThreads(
        [&](int part) {
            const bool reports = part == 1;  // the calling thread's part
            std::vector<char> scratch;
            for (size_t i = next++; i < count; i = next++) {
                FullImage image(slices[i].path);
                if (image.Read()) {
                    reads.readOk[i] = 1;
                    reads.converted[i] = ConvertSlice(image.Image(), width, height, rescale, scratch,
                                                      data.voxels.data() + i * sliceSize, reads.spans[i]);
                }
                const int32_t finished = ++done;
                if (reports && progress) progress(finished, progressTotal);
            }
        },
        [&] { next = count; });
}

// Closes the gaps of files that did not read (their slices never existed), zeroes the slices that
// read but did not convert, and sets the depth, the slice spacing, the value span and, when it
// comes from the data, the display window.
void CloseGaps(const std::vector<SliceFile>& slices, const SliceReads& reads, bool needRange,
               volume::VolumeData& data) {
    const size_t sliceSize = size_t(data.width) * size_t(data.height);
    size_t depth = 0;
    volume::ValueSpan span;
    bool zeroSlot = false;
    std::string firstPositionText, lastPositionText;
    for (size_t i = 0; i < slices.size(); ++i) {
        if (!reads.readOk[i]) continue;
        float* target = data.voxels.data() + depth * sliceSize;
        if (depth != i) std::memmove(target, data.voxels.data() + i * sliceSize, sliceSize * sizeof(float));
        if (reads.converted[i]) {
            span.Add(reads.spans[i]);
        } else {
            std::fill_n(target, sliceSize, 0.0f);
            zeroSlot = true;
        }
        if (depth == 0) firstPositionText = slices[i].positionText;
        lastPositionText = slices[i].positionText;
        ++depth;
    }
    data.voxels.resize(depth * sliceSize);
    data.voxels.shrink_to_fit();
    data.depth = int32_t(depth);
    data.spacingZ = SliceSpacing(firstPositionText, lastPositionText, depth, data.spacingZ);
    if (zeroSlot) span.Add({0.0f, 0.0f});
    data.voxelSpan = span;
    if (needRange) {
        data.minValue = TruncToInt(std::floor(span.lo)).value_or(std::numeric_limits<int32_t>::min());
        data.maxValue = TruncToInt(std::ceil(span.hi)).value_or(std::numeric_limits<int32_t>::max());
    }
}

}  // namespace

bool AssembleDicomVolume(const std::vector<std::string>& files, volume::VolumeData& out,
                         platform::ProgressCallback progress) {
    struct ReleaseProgress {
        platform::ProgressCallback& callback;
        ~ReleaseProgress() { callback = nullptr; }
    } release{progress};
    try {
        if (files.empty()) return false;
        SilenceDicomLibrary();
        // The headers place the slices; each file is then read by the image reader exactly once. A
        // file whose header is intact but whose full read fails is dropped as if it had never been
        // listed, which is where a full first read would have dropped it.
        const std::vector<SliceFile> slices = ReadSliceHeaders(files);
        std::optional<FullImage> first;
        const size_t firstIndex = ReadFirstImage(slices, first);
        if (firstIndex == slices.size()) return false;
        volume::VolumeData data;
        Rescale rescale;
        if (!DescribeVolume(*first, slices.size(), data, rescale)) return false;
        // The data range is only needed when the files give no usable window.
        const bool needRange = data.minValue == 0 && data.maxValue == 0;
        SliceReads reads;
        if (!ReadAllSlices(slices, firstIndex, first, rescale, data, reads, progress)) return false;
        CloseGaps(slices, reads, needRange, data);
        if (progress) progress(data.depth, int32_t(std::min<size_t>(slices.size(), INT32_MAX)));
        out = std::move(data);
        return true;
    } catch (const std::exception&) {
        return false;  // out of memory for a huge declared image, or a reader failure
    }
}

void InstallDicomVolume(volume::VolumeData data) {
    volume::SetVolume(std::move(data));
    volume::setCurrentSaveFile("");
    volume::ClearModified();
}

bool LoadDicomSeries(const std::vector<std::string>& files, platform::ProgressCallback progress) {
    volume::VolumeData data;
    if (!AssembleDicomVolume(files, data, std::move(progress))) return false;
    InstallDicomVolume(std::move(data));
    return true;
}

}  // namespace dicom
