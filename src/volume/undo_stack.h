#pragma once
// Ten-deep undo history of the mask and the group list. Mask copies are stored run-length
// encoded and restored bit-exactly. An edit that writes only a known stretch of the mask (the
// slices it works on) keeps only that stretch, so taking and undoing it costs little even when
// the mask is large.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "volume/volume_types.h"

namespace volume {

// One stretch of the mask, bytes offset..offset+size-1, run-length encoded.
struct MaskPart {
    size_t offset = 0;
    size_t size = 0;
    std::vector<uint8_t> encoded;
};

struct UndoSnapshot {
    size_t maskSize = 0;          // of the whole mask when the snapshot was taken
    std::vector<MaskPart> parts;  // disjoint, by offset; one covering the whole mask for a full copy
    std::vector<MaskGroup> groups;
};

class UndoStack {
public:
    static constexpr size_t Depth = 10;

    // Drops the oldest snapshot when Depth are held, then appends a copy of mask and groups.
    void Push(const std::vector<uint8_t>& mask, const std::vector<MaskGroup>& groups);
    // The same keeping only bytes offset..offset+size-1 of the mask (cut to its end), for an edit
    // that writes nowhere else.
    void PushPart(const std::vector<uint8_t>& mask, const std::vector<MaskGroup>& groups, size_t offset,
                  size_t size);
    // Called before writing bytes offset..offset+size-1 of the mask without a snapshot of one's own
    // (a stroke that goes on, an edit that pushes nothing): the newest snapshot takes those of them
    // it does not hold yet, so undoing it still gives back the mask as it was when it was taken.
    // Correct as long as every writer of the mask either pushes or covers first.
    void Cover(const std::vector<uint8_t>& mask, size_t offset, size_t size);
    // Removes the newest snapshot into `out`; false when empty.
    bool Pop(UndoSnapshot& out);
    void Clear() { snapshots_.clear(); }
    size_t Size() const { return snapshots_.size(); }
    bool Empty() const { return snapshots_.empty(); }
    // Bytes held by the stored mask copies.
    size_t StoredBytes() const;

private:
    void Append(UndoSnapshot snapshot);

    std::vector<UndoSnapshot> snapshots_;  // newest last
};

// Writes the snapshot's stretches back into `mask`. False, with the mask untouched, for a
// snapshot of a mask of another size or a damaged encoding.
bool RestoreMask(const UndoSnapshot& snapshot, std::vector<uint8_t>& mask);

}  // namespace volume
