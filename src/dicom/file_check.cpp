#include "dicom/file_check.h"

#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmVR.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace dicom {
namespace {

constexpr uint32_t UndefinedLength = 0xFFFFFFFFu;
constexpr int MaxNesting = 64;

struct Encoding {
    bool explicitVr = true;
    bool bigEndian = false;
};

bool IsVrCode(const unsigned char* p) {
    static const char* const codes[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO", "LT",
                                        "OB", "OD", "OF", "OL", "OV", "OW", "PN", "SH", "SL", "SQ", "SS", "ST",
                                        "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"};
    for (const char* code : codes)
        if (p[0] == uint8_t(code[0]) && p[1] == uint8_t(code[1])) return true;
    return false;
}

// The image reader reads the geometry and pixel description (groups 0018, 0020, 0028) as typed
// values and stops the process when the file's VR does not fit the dictionary's; pixel data
// (group 7FE0) under a wrong VR sends it into guessed encodings that stop it as well.
bool VrFitsDictionary(uint16_t group, uint16_t element, const unsigned char* vr) {
    const gdcm::VR expected = gdcm::Global::GetInstance().GetDicts().GetDictEntry(gdcm::Tag(group, element)).GetVR();
    if (expected == gdcm::VR::INVALID) return true;
    const char code[3] = {char(vr[0]), char(vr[1]), '\0'};
    return expected.Compatible(gdcm::VR(gdcm::VR::GetVRType(code)));
}

bool HasLongLength(const unsigned char* vr) {
    static const char* const codes[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "UC", "UN", "UR", "UT", "SV", "UV"};
    for (const char* code : codes)
        if (vr[0] == uint8_t(code[0]) && vr[1] == uint8_t(code[1])) return true;
    return false;
}

class StructureWalker {
public:
    StructureWalker(FileBytes& file, CheckExtent extent, std::string* imagePosition)
        : file_(file), extent_(extent), imagePosition_(imagePosition) {}

    bool Run() {
        const size_t size = file_.FileSize();
        size_t pos = 0;
        if (size >= 132 && file_.Ensure(132) && std::memcmp(file_.Data() + 128, "DICM", 4) == 0) pos = 132;
        std::string transferSyntax;
        bool hadMeta = false;
        if (!ReadMeta(pos, transferSyntax, hadMeta)) return false;
        // Without a transfer syntax the library guesses the encoding from the first group number,
        // big endian included, in ways this walk cannot follow; only the usual start is accepted.
        if (transferSyntax.empty() && !PlausibleStart(pos)) return false;
        // The library cannot cope with a file that ends inside or right after its meta group.
        if (pos >= size) return false;
        Encoding encoding;
        if (transferSyntax == "1.2.840.10008.1.2") encoding.explicitVr = false;
        else if (transferSyntax == "1.2.840.10008.1.2.2") encoding.bigEndian = true;
        else if (transferSyntax == "1.2.840.10008.1.2.1.99") return false;
        else if (transferSyntax.empty()) encoding.explicitVr = file_.Ensure(pos + 6) && IsVrCode(file_.Data() + pos + 4);
        return ReadElements(pos, size, encoding, 0, false);
    }

private:
    uint16_t U16(size_t at, bool bigEndian) const {
        const unsigned char* p = file_.Data() + at;
        return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    }
    uint32_t U32(size_t at, bool bigEndian) const {
        const unsigned char* p = file_.Data() + at;
        return bigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                         : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }

    // A data set without a transfer syntax must at least start with a group-2 or group-8 element.
    bool PlausibleStart(size_t pos) {
        if (!file_.Ensure(pos + 8)) return false;
        const uint16_t group = U16(pos, false);
        return group == 0x0002 || group == 0x0008;
    }

    // The meta group is always explicit little endian; it ends at the first other group.
    bool ReadMeta(size_t& pos, std::string& transferSyntax, bool& hadMeta) {
        while (file_.Ensure(pos + 8) && U16(pos, false) == 0x0002) {
            hadMeta = true;
            const uint16_t element = U16(pos + 2, false);
            size_t header = 8;
            uint32_t length = 0;
            const unsigned char* vr = file_.Data() + pos + 4;
            // The meta group is explicit by definition; the library asserts on implicit ones.
            if (!IsVrCode(vr)) return false;
            if (HasLongLength(vr)) {
                if (!file_.Ensure(pos + 12)) return false;
                header = 12;
                length = U32(pos + 8, false);
            } else length = U16(pos + 6, false);
            if (length == UndefinedLength || pos + header + length > file_.FileSize()) return false;
            if (!file_.Ensure(pos + header + length)) return false;
            if (element == 0x0010) {
                transferSyntax.assign(reinterpret_cast<const char*>(file_.Data() + pos + header), length);
                while (!transferSyntax.empty() && (transferSyntax.back() == '\0' || transferSyntax.back() == ' '))
                    transferSyntax.pop_back();
            }
            pos += header + length;
        }
        return true;
    }

    size_t HeaderSize(size_t pos, Encoding encoding) {
        const unsigned char* vr = file_.Data() + pos + 4;
        return encoding.explicitVr && IsVrCode(vr) && HasLongLength(vr) ? 12 : 8;
    }

    // Elements in [pos, end); inside an undefined-length item, up to its delimiter.
    bool ReadElements(size_t& pos, size_t end, Encoding encoding, int depth, bool untilItemEnd) {
        if (depth > MaxNesting) return false;
        while (pos < end) {
            if (end - pos < 8 || !file_.Ensure(pos + 8)) return false;
            const uint16_t group = U16(pos, encoding.bigEndian);
            const uint16_t element = U16(pos + 2, encoding.bigEndian);
            if (group == 0xFFFE) {
                if (element == 0xE00D && untilItemEnd) {
                    pos += 8;
                    return true;
                }
                return false;
            }
            // The header ends at Pixel Data. Elements before it are all walked, whatever their
            // tags: the library does not always stop at the first tag past those it wants.
            if (depth == 0 && extent_ == CheckExtent::Header && group == 0x7FE0 && element == 0x0010) {
                const unsigned char* vr = file_.Data() + pos + 4;
                if (encoding.explicitVr && (!IsVrCode(vr) || !VrFitsDictionary(group, element, vr))) return false;
                const size_t header = HeaderSize(pos, encoding);
                if (end - pos < header || !file_.Ensure(pos + header)) return false;
                // The value of native pixel data is not needed, but the library may allocate it
                // when Pixel Data follows the tags it wants: a file cut inside its pixels passes
                // (its load refuses it) while the value claims at most twice what is left of the
                // file. Encapsulated fragments are checked.
                const uint32_t length = U32(pos + header - 4, encoding.bigEndian);
                if (length != UndefinedLength) return uint64_t(length) <= 2 * uint64_t(end - pos - header);
                pos += header;
                return ReadFragments(pos, end, encoding);
            }
            if (!ReadElement(pos, end, encoding, depth, group, element)) return false;
        }
        return !untilItemEnd && pos == end;
    }

    bool ReadElement(size_t& pos, size_t end, Encoding encoding, int depth, uint16_t group, uint16_t element) {
        const unsigned char* vr = file_.Data() + pos + 4;
        // Meeting an element without a VR code in an explicit data set, the library starts over
        // with guessed encodings whose lengths this walk cannot follow (and allocates them). Zero
        // bytes after the pixel data are padding that some scanners write; the library stops there.
        const bool explicitHere = encoding.explicitVr && IsVrCode(vr);
        if (encoding.explicitVr && !explicitHere && !(depth == 0 && pastPixelData_ && ZeroHeader(pos))) return false;
        size_t header = 8;
        uint32_t length = 0;
        bool sequence = false, unknown = false;
        if (explicitHere && (group == 0x0018 || group == 0x0020 || group == 0x0028 || group == 0x7FE0) &&
            !VrFitsDictionary(group, element, vr))
            return false;
        if (explicitHere) {
            sequence = vr[0] == 'S' && vr[1] == 'Q';
            unknown = vr[0] == 'U' && vr[1] == 'N';
            if (HasLongLength(vr)) {
                if (end - pos < 12 || !file_.Ensure(pos + 12)) return false;
                header = 12;
                length = U32(pos + 8, encoding.bigEndian);
            } else length = U16(pos + 6, encoding.bigEndian);
        } else length = U32(pos + 4, encoding.bigEndian);
        pos += header;
        const bool pixelData = group == 0x7FE0 && element == 0x0010;
        if (pixelData && depth == 0) pastPixelData_ = true;
        if (length == UndefinedLength) {
            if (pixelData && depth == 0) return ReadFragments(pos, end, encoding);
            if (explicitHere && !sequence && !unknown) return false;
            // Undefined-length UN content is implicit little endian.
            Encoding inner = unknown ? Encoding{false, false} : encoding;
            return ReadItems(pos, end, inner, depth + 1, true);
        }
        if (length > end - pos) return false;
        const size_t valueEnd = pos + length;
        if (depth == 0 && group == 0x0028 && !PixelDescriptionUsable(element, pos, length, encoding)) return false;
        if (depth == 0 && imagePosition_ && group == 0x0020 && element == 0x0032) {
            if (!file_.Ensure(valueEnd)) return false;
            imagePosition_->assign(reinterpret_cast<const char*>(file_.Data() + pos), length);
            while (!imagePosition_->empty() && (imagePosition_->back() == ' ' || imagePosition_->back() == '\0'))
                imagePosition_->pop_back();
        }
        if (sequence || (!explicitHere && StartsWithItem(pos, valueEnd, encoding))) {
            return ReadItems(pos, valueEnd, encoding, depth + 1, false) && pos == valueEnd;
        }
        pos = valueEnd;
        return true;
    }

    // The library stops the process on a pixel description it cannot represent: Samples per
    // Pixel other than 1, 3 or 4, or Bits Allocated of 0 (its bit counts then contradict).
    bool PixelDescriptionUsable(uint16_t element, size_t pos, uint32_t length, Encoding encoding) {
        if (element != 0x0002 && element != 0x0100) return true;
        if (length != 2 || !file_.Ensure(pos + 2)) return false;
        const uint16_t value = U16(pos, encoding.bigEndian);
        return element == 0x0002 ? value == 1 || value == 3 || value == 4 : value != 0;
    }

    bool ZeroHeader(size_t pos) const {
        const unsigned char* p = file_.Data() + pos;
        return std::all_of(p, p + 8, [](unsigned char c) { return c == 0; });
    }

    bool StartsWithItem(size_t pos, size_t end, Encoding encoding) {
        return end - pos >= 8 && file_.Ensure(pos + 8) && U16(pos, encoding.bigEndian) == 0xFFFE &&
               U16(pos + 2, encoding.bigEndian) == 0xE000;
    }

    // An item or delimiter header (FFFE,xxxx) and its 32-bit length; pos moves past it.
    bool ReadItemHeader(size_t& pos, size_t end, Encoding encoding, uint16_t& element, uint32_t& length) {
        if (end - pos < 8 || !file_.Ensure(pos + 8)) return false;
        if (U16(pos, encoding.bigEndian) != 0xFFFE) return false;
        element = U16(pos + 2, encoding.bigEndian);
        length = U32(pos + 4, encoding.bigEndian);
        pos += 8;
        return true;
    }

    // Items of a sequence: up to the sequence delimiter (undefined length) or to `end`.
    bool ReadItems(size_t& pos, size_t end, Encoding encoding, int depth, bool untilDelimiter) {
        if (depth > MaxNesting) return false;
        while (pos < end) {
            uint16_t element = 0;
            uint32_t length = 0;
            if (!ReadItemHeader(pos, end, encoding, element, length)) return false;
            if (element == 0xE0DD) return untilDelimiter;
            if (element != 0xE000) return false;
            if (length == UndefinedLength) {
                if (!ReadElements(pos, end, encoding, depth + 1, true)) return false;
            } else {
                if (length > end - pos) return false;
                if (!ReadElements(pos, pos + length, encoding, depth + 1, false)) return false;
            }
        }
        return !untilDelimiter;
    }

    // Encapsulated pixel data: defined-length items up to the sequence delimiter. Checked for a
    // header check too: the library reads the offset table while looking for the header's end.
    bool ReadFragments(size_t& pos, size_t end, Encoding encoding) {
        while (pos < end) {
            uint16_t element = 0;
            uint32_t length = 0;
            if (!ReadItemHeader(pos, end, encoding, element, length)) return false;
            if (element == 0xE0DD) return true;
            if (element != 0xE000 || length == UndefinedLength || length > end - pos) return false;
            pos += length;
        }
        return false;
    }

    FileBytes& file_;
    CheckExtent extent_;
    std::string* imagePosition_;
    bool pastPixelData_ = false;
};

}  // namespace

bool CheckDicomStructure(FileBytes& file, CheckExtent extent, std::string* imagePosition) {
    if (imagePosition) imagePosition->clear();
    if (!file.Valid()) return false;
    return StructureWalker(file, extent, imagePosition).Run();
}

}  // namespace dicom
