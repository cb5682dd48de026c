#pragma once
// Ten-deep undo history of the mask and the group list. Mask copies are stored run-length
// encoded and restored bit-exactly.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "volume/volume_types.h"

namespace volume {

struct UndoSnapshot {
    size_t maskSize = 0;
    std::vector<uint8_t> encodedMask;
    std::vector<MaskGroup> groups;
};

class UndoStack {
public:
    static constexpr size_t Depth = 10;

    // Drops the oldest snapshot when Depth are held, then appends a copy of mask and groups.
    void Push(const std::vector<uint8_t>& mask, const std::vector<MaskGroup>& groups);
    // Removes the newest snapshot into `out`; false when empty.
    bool Pop(UndoSnapshot& out);
    void Clear() { snapshots_.clear(); }
    size_t Size() const { return snapshots_.size(); }
    bool Empty() const { return snapshots_.empty(); }
    // Bytes held by the stored mask copies.
    size_t StoredBytes() const;

private:
    std::vector<UndoSnapshot> snapshots_;  // newest last
};

}  // namespace volume
