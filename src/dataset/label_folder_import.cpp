/*
 * Imports a folder of 8-bit PNG label slices into the edit mask of the loaded volume. The whole
 * stack is read into memory first. Each volume voxel then takes the label at the nearest
 * corner-aligned stack position, with optional x and y mirroring from an info file. Each group
 * with a positive import value gets its mask bit set or cleared by the apply mode. An undo
 * snapshot is pushed before the mask changes, and the viewer is repainted afterwards.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "dataset/dataset_state.h"
#include "dataset/folder_import.h"
#include "dataset/png_stack.h"
#include "dataset/volume_info.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace dataset {
namespace fs = std::filesystem;
namespace {

constexpr char Caption[] = "Load label folder";

// Always false, so a caller can write return Stop(...).
bool Stop(platform::WindowHandle owner, const ImportProblem& problem) {
    platform::ShowMessage(owner, problem.text, Caption, problem.icon);
    return false;
}

// Nearest source index for every target index, corner-aligned, optionally mirrored.
std::vector<int32_t> NearestAxis(int32_t sourceSize, int32_t targetSize, bool mirror) {
    std::vector<int32_t> axis(size_t(std::max(targetSize, 0)));
    for (int32_t k = 0; k < targetSize; ++k) {
        const double position = targetSize < 2 ? (sourceSize - 1) * 0.5
                                               : double(sourceSize - 1) * k / double(targetSize - 1);
        const int32_t index = std::clamp(int32_t(position + 0.5), 0, sourceSize - 1);
        axis[k] = mirror ? sourceSize - 1 - index : index;
    }
    return axis;
}

// The flips of the label stack: from the folder's own info file, else the parent folder's, else
// the Images folder beside it. A file with a bad value stops the import.
bool FindLabelFlips(const std::string& folder, VolumeInfo& info, std::string& problem) {
    // Trailing slashes are removed so parent_path gives the real parent: "a/b/" becomes "a/b" with
    // parent "a". A lone "/" is kept.
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const fs::path here(trimmed);
    const fs::path parent = here.parent_path();
    for (const fs::path& candidate : {here / VolumeInfoFileName, parent / VolumeInfoFileName,
                                      parent / "Images" / VolumeInfoFileName}) {
        // The first candidate that reads wins. A candidate that sets a problem stops the search
        // with failure. When none reads, info keeps its defaults and no flips apply.
        if (ReadVolumeInfo(candidate.string(), info, &problem)) return true;
        if (!problem.empty()) return false;
    }
    return true;
}

// One group's bit under the apply mode, given whether the voxel's label matches its value.
uint8_t ApplyLabel(uint8_t current, uint8_t bit, bool match, bool inVisible, uint8_t visible, volume::ApplyMode mode) {
    using volume::ApplyMode;
    // Outside only adds the bit, and only to voxels with no visible bit. Over makes the bit equal
    // to the match. Replace swaps all visible bits for this one on a match and clears it
    // otherwise. InsideOver clears on a mismatch and adds only inside visible voxels.
    // InsideReplace changes only matching voxels that are inside.
    switch (mode) {
    case ApplyMode::Outside: return match && !inVisible ? uint8_t(current | bit) : current;
    case ApplyMode::Over: return match ? uint8_t(current | bit) : uint8_t(current & ~bit);
    case ApplyMode::Replace: return match ? uint8_t((current & ~visible) | bit) : uint8_t(current & ~bit);
    case ApplyMode::InsideOver:
        if (!match) return uint8_t(current & ~bit);
        return inVisible ? uint8_t(current | bit) : current;
    case ApplyMode::InsideReplace: return match && inVisible ? uint8_t((current & ~visible) | bit) : current;
    }
    // Reached only for a mode value outside the listed cases, which leaves the byte unchanged.
    return current;
}

}  // namespace

bool LoadLabelFolder(const std::string& folder, volume::ApplyMode applyMode, platform::WindowHandle owner) {
    volume::Volume& v = volume::CurrentVolume();
    if (!v.IsLoaded()) return Stop(owner, {"Load image data first.", platform::MessageIcon::Warning});

    std::vector<std::string> names;
    ImportProblem problem = ListPngSlices(folder, names);
    if (problem.failed()) return Stop(owner, problem);

    VolumeInfo info;
    std::string infoProblem;
    if (!FindLabelFlips(folder, info, infoProblem)) return Stop(owner, {infoProblem, platform::MessageIcon::Warning});

    int32_t wl = 0, hl = 0;
    const int32_t nl = int32_t(names.size());
    std::vector<uint8_t> stack;
    PngStackReader reader;
    reader.start = [&](unsigned width, unsigned height) {
        wl = int32_t(width), hl = int32_t(height);
        stack.assign(size_t(wl) * size_t(hl) * size_t(nl), 0);
    };
    reader.slice = [&](size_t index, const std::vector<uint8_t>& pixels) {
        std::copy(pixels.begin(), pixels.end(), stack.begin() + ptrdiff_t(index * size_t(wl) * size_t(hl)));
    };
    reader.sizeMismatch = [](const std::string& name) { return "Label slice size differs at: " + name; };
    problem = ReadPngStack(folder, names, reader);
    if (problem.failed()) return Stop(owner, problem);

    struct ActiveGroup {
        uint8_t bit, value;
    };
    std::vector<ActiveGroup> active;
    const auto& importValues = LabelImportValues();
    // Group g is limited by the volume's group count, MaxMaskGroups and the import table size. A
    // value of 0 leaves the group out. For example, g = 2 with value 3 gives bit 4, matched by
    // label 3.
    for (int32_t g = 0; g < v.GroupCount() && g < volume::MaxMaskGroups && size_t(g) < importValues.size(); ++g)
        if (importValues[g] > 0) active.push_back({uint8_t(1u << g), uint8_t(importValues[g] & 0xFF)});

    const std::vector<int32_t> columns = NearestAxis(wl, v.width, info.hasFlipX && info.flipX);
    const std::vector<int32_t> rows = NearestAxis(hl, v.height, info.hasFlipY && info.flipY);
    // Depth is never mirrored.
    const std::vector<int32_t> slices = NearestAxis(nl, v.depth, false);
    const uint8_t visible = v.visibleBits();

    // Taken before the first mask write so the whole import undoes as one step.
    volume::PushUndoSnapshot();
    // Walked linearly with x fastest, matching the z, y, x loop order.
    uint8_t* mask = v.editMask.data();
    for (int32_t z = 0; z < v.depth; ++z)
        for (int32_t y = 0; y < v.height; ++y) {
            const uint8_t* labelRow = stack.data() + (size_t(slices[z]) * hl + size_t(rows[y])) * size_t(wl);
            for (int32_t x = 0; x < v.width; ++x, ++mask) {
                const uint8_t label = labelRow[columns[x]];
                // Taken from the byte before any group changes it. A group applied earlier at this
                // voxel does not alter the inside test for later groups.
                const bool inVisible = (*mask & visible) != 0;
                uint8_t byte = *mask;
                for (const ActiveGroup& g : active)
                    byte = ApplyLabel(byte, g.bit, g.value == label, inVisible, visible, applyMode);
                *mask = byte;
            }
        }

    volume::RepaintViewer();
    volume::MarkModified();
    platform::ShowMessage(owner, "Label folder applied.", Caption, platform::MessageIcon::Information);
    return true;
}

}  // namespace dataset
