/*
 * Keeps a bounded history of mask snapshots. Each snapshot holds the groups list and one or more
 * run-length-encoded stretches of the mask. PushPart records one stretch, and Cover later adds
 * whatever part of a range the newest snapshot does not hold yet, so an edit reaching beyond its
 * first stretch can still be undone. Pop hands back the newest snapshot, and RestoreMask writes
 * its stretches into a mask of the same size.
 */
#include "volume/undo_stack.h"

#include <algorithm>
#include <utility>

#include "volume/mask_codec.h"

namespace volume {
namespace {

MaskPart EncodePart(const std::vector<uint8_t>& mask, size_t offset, size_t size) {
    return {offset, size, EncodeMask(mask.data() + offset, size)};
}

}  // namespace

void UndoStack::Append(UndoSnapshot snapshot) {
    // When full, the oldest snapshot is dropped to make room.
    if (snapshots_.size() >= Depth) snapshots_.erase(snapshots_.begin());
    snapshots_.push_back(std::move(snapshot));
}

void UndoStack::Push(const std::vector<uint8_t>& mask, const std::vector<MaskGroup>& groups) {
    PushPart(mask, groups, 0, mask.size());
}

void UndoStack::PushPart(const std::vector<uint8_t>& mask, const std::vector<MaskGroup>& groups, size_t offset,
                         size_t size) {
    offset = std::min(offset, mask.size());
    // Out-of-range requests are clipped. For example, with a 100-byte mask, offset 90 and size 50
    // become a 10-byte stretch.
    size = std::min(size, mask.size() - offset);
    // maskSize lets RestoreMask refuse a mask whose size has changed.
    UndoSnapshot snapshot{mask.size(), {}, groups};
    snapshot.parts.push_back(EncodePart(mask, offset, size));
    Append(std::move(snapshot));
}

void UndoStack::Cover(const std::vector<uint8_t>& mask, size_t offset, size_t size) {
    if (snapshots_.empty()) return;
    UndoSnapshot& newest = snapshots_.back();
    if (newest.maskSize != mask.size()) return;  // never restored anyway
    offset = std::min(offset, mask.size());
    const size_t end = offset + std::min(size, mask.size() - offset);
    // The gaps between the stretches already held (they are sorted by offset).
    std::vector<MaskPart> added;
    // Example: with held parts [10,20) and [40,50), covering [0,60) encodes [0,10) and [20,40) in
    // the loop, then [50,60) after it.
    size_t pos = offset;
    for (const MaskPart& part : newest.parts) {
        if (pos >= end) break;
        if (part.offset > pos) added.push_back(EncodePart(mask, pos, std::min(part.offset, end) - pos));
        pos = std::max(pos, part.offset + part.size);
    }
    if (pos < end) added.push_back(EncodePart(mask, pos, end - pos));
    if (added.empty()) return;
    for (MaskPart& part : added) newest.parts.push_back(std::move(part));
    // Keeps parts in offset order, which the gap walk above depends on the next time.
    std::sort(newest.parts.begin(), newest.parts.end(),
              [](const MaskPart& a, const MaskPart& b) { return a.offset < b.offset; });
}

bool UndoStack::Pop(UndoSnapshot& out) {
    if (snapshots_.empty()) return false;
    out = std::move(snapshots_.back());
    snapshots_.pop_back();
    return true;
}

// Counts the capacity of the encoded buffers, so it measures memory reserved, not encoded length.
size_t UndoStack::StoredBytes() const {
    size_t total = 0;
    for (const auto& s : snapshots_)
        for (const MaskPart& part : s.parts) total += part.encoded.capacity();
    return total;
}

bool RestoreMask(const UndoSnapshot& snapshot, std::vector<uint8_t>& mask) {
    if (snapshot.maskSize != mask.size()) return false;
    // Bounds are checked as size > mask.size() - offset, which cannot overflow the way offset +
    // size could.
    for (const MaskPart& part : snapshot.parts)
        if (part.offset > mask.size() || part.size > mask.size() - part.offset) return false;
    // One stretch is decoded all or nothing; with several, all are checked before any is written.
    if (snapshot.parts.size() > 1)
        for (const MaskPart& part : snapshot.parts)
            if (!MaskEncodingFits(part.encoded, part.size)) return false;
    for (const MaskPart& part : snapshot.parts)
        if (!DecodeMask(part.encoded, mask.data() + part.offset, part.size)) return false;
    return true;
}

}  // namespace volume
