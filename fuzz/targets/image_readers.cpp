// Targets for image files: a PNG slice folder and single DICOM files.

#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dataset/folder_import.h"
#include "dicom/dicom_series.h"
#include "dicom/dicom_volume.h"
#include "dicom/file_bytes.h"
#include "dicom/file_check.h"
#include "fuzz_input.h"
#include "fuzz_targets.h"
#include "platform/message_box.h"

namespace fuzz {

namespace {

// Failed imports report to the user; here they are only dropped.
class SilentPresenter : public platform::MessagePresenter {
public:
    // Messages are discarded, and AskYesNo answers no to every question.
    void Show(platform::WindowHandle, const std::string&, const std::string&, platform::MessageIcon) override {}
    bool AskYesNo(platform::WindowHandle, const std::string&, const std::string&, platform::MessageIcon) override {
        return false;
    }
};

// Most significant byte first, as PNG stores chunk lengths and checksums.
uint32_t ReadBigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void WriteBigEndian32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// a starts at 1 and b sums the running a, both mod 65521; bytes {1,2} give a=2,b=2 then a=4,b=6,
// so the result is 0x00060004.
uint32_t Adler32(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    for (const uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// Mutations almost never keep a PNG's checksums right, so the decoder would refuse nearly every
// input before looking at its header or pixels. The checksums are made right here instead:
// the zlib stream's Adler-32 (when the stream inflates) and every chunk's CRC.
std::vector<uint8_t> WithValidChecksums(const uint8_t* data, size_t size) {
    // Chunks are walked from offset 8, past the signature; each takes 12 bytes (length, type, CRC)
    // plus its data.
    std::vector<uint8_t> png(data, data + size);
    struct Chunk {
        size_t start, length;
    };
    std::vector<Chunk> chunks;
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const size_t length = ReadBigEndian32(&png[pos]);
        // Written as a subtraction so a huge length cannot wrap; the loop bound already keeps pos
        // + 12 within the size. The walk stops at the first chunk that would overrun, and later
        // bytes stay untouched.
        if (length > png.size() - pos - 12) break;
        chunks.push_back({pos, length});
        pos += 12 + length;
    }
    std::vector<uint8_t> stream;
    // This points into chunks, which no longer changes size, so the pointer stays valid.
    const Chunk* lastData = nullptr;
    for (const Chunk& chunk : chunks) {
        if (std::memcmp(&png[chunk.start + 4], "IDAT", 4) != 0) continue;
        stream.insert(stream.end(), png.begin() + long(chunk.start + 8), png.begin() + long(chunk.start + 8 + chunk.length));
        lastData = &chunk;
    }
    // The Adler-32 occupies the last 4 bytes of the last IDAT; a zlib stream needs 2 header bytes
    // plus those 4. The old checksum is ignored while inflating, and output is capped at 64 MiB.
    // When inflating fails, the bytes are left as they were.
    if (lastData && lastData->length >= 4 && stream.size() >= 6) {
        LodePNGDecompressSettings settings = lodepng_default_decompress_settings;
        settings.ignore_adler32 = 1;
        settings.max_output_size = size_t(64) << 20;
        unsigned char* out = nullptr;
        size_t outSize = 0;
        if (lodepng_zlib_decompress(&out, &outSize, stream.data(), stream.size(), &settings) == 0)
            WriteBigEndian32(&png[lastData->start + 8 + lastData->length - 4], Adler32({out, out + outSize}));
        std::free(out);
    }
    // Each CRC covers type plus data, hence start + 4 and length + 4. This runs after the Adler-32
    // rewrite, so the last IDAT's CRC includes the new checksum.
    for (const Chunk& chunk : chunks)
        WriteBigEndian32(&png[chunk.start + 8 + chunk.length], lodepng_crc32(&png[chunk.start + 4], chunk.length + 4));
    return png;
}

// The static makes the presenter install only once per process.
void Silence() {
    static const bool installed = (platform::SetMessagePresenter(std::make_shared<SilentPresenter>()), true);
    (void)installed;
}

}  // namespace

// The input becomes the only slice in a "slices" folder, and that folder is loaded.
int ImageFolder(const uint8_t* data, size_t size) {
    Silence();
    const std::vector<uint8_t> png = WithValidChecksums(data, size);
    const std::string path = WriteScratchFile("slices/slice_000.png", png.data(), png.size());
    dataset::LoadImageFolder(std::filesystem::path(path).parent_path().string(), 0, 0, 0);
    return 0;
}

// Both extents run on the same file, each with a fresh FileBytes, so the whole-file pass starts
// from a new reader.
int DicomCheck(const uint8_t* data, size_t size) {
    const std::string path = WriteScratchFile("check.dcm", data, size);
    for (const auto extent : {dicom::CheckExtent::Header, dicom::CheckExtent::WholeFile}) {
        dicom::FileBytes bytes(path);
        std::string position;
        dicom::CheckDicomStructure(bytes, extent, &position);
    }
    return 0;
}

// The folder scan and the assembly both run on the one file, and the assembly runs whatever the
// scan found.
int DicomLoad(const uint8_t* data, size_t size) {
    const std::string path = WriteScratchFile("series/slice.dcm", data, size);
    std::vector<dicom::DicomSeries> series;
    dicom::ScanDicomFolder(std::filesystem::path(path).parent_path().string(), series);
    volume::VolumeData volume;
    dicom::AssembleDicomVolume({path}, volume);
    return 0;
}

}  // namespace fuzz
