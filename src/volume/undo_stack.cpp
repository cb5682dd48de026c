#include "volume/undo_stack.h"

#include "volume/mask_codec.h"

namespace volume {

void UndoStack::Push(const std::vector<uint8_t>& mask, const std::vector<MaskGroup>& groups) {
    if (snapshots_.size() >= Depth) snapshots_.erase(snapshots_.begin());
    snapshots_.push_back({mask.size(), EncodeMask(mask.data(), mask.size()), groups});
}

bool UndoStack::Pop(UndoSnapshot& out) {
    if (snapshots_.empty()) return false;
    out = std::move(snapshots_.back());
    snapshots_.pop_back();
    return true;
}

size_t UndoStack::StoredBytes() const {
    size_t total = 0;
    for (const auto& s : snapshots_) total += s.encodedMask.capacity();
    return total;
}

}  // namespace volume
