/*
 * Labels the 26-connected components of one mask group's bit and orders their ids by size, largest
 * first, with a stable sort for ties. FindIslands turns the labelled runs into voxel index lists
 * stored by rank for the popup. ApplyIslands labels the current mask again and clears the group
 * bit on every run whose component the mode selects. The popup functions share one static state
 * whose 1-based slider indexes the list found at opening.
 */
#include "tools/parallel_size.h"
#include "tools/islands.h"

#include <algorithm>
#include <numeric>

#include "platform/message_box.h"
#include "tools/run_labels.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace tools {
namespace {

// Components of group g, with each component's rank (stable by first voxel among equal sizes).
struct RankedLabels {
    RunLabels labels;
    std::vector<int32_t> order;  // component ids, largest first
};

RankedLabels RankGroup(const volume::Volume& vol, int32_t group) {
    RankedLabels r;
    // An unloaded volume, or a mask whose size does not match the voxels, gives no components.
    if (!vol.IsLoaded() || vol.editMask.size() != vol.voxels.size()) return r;
    r.labels = LabelRuns(vol.editMask.data(), vol.width, vol.height, vol.depth, uint8_t(1u << group), true, 26);
    r.order.resize(r.labels.sizes.size());
    std::iota(r.order.begin(), r.order.end(), 0);
    // Ties keep ascending id order: with sizes {3, 7, 3} the order is {1, 0, 2}, so rank 0 is
    // component 1.
    std::stable_sort(r.order.begin(), r.order.end(),
                     [&](int32_t a, int32_t b) { return r.labels.sizes[size_t(a)] > r.labels.sizes[size_t(b)]; });
    return r;
}

}  // namespace

bool IslandSelected(const IslandParams& p, int32_t rank, int64_t size) {
    switch (p.mode) {
    // Mode 0 removes every rank from number on, keeping the number largest islands; with number 2,
    // ranks 0 and 1 stay. Mode 1 removes exactly those.
    case 0: return rank >= p.number;
    case 1: return rank < p.number;
    case 2: return size < p.number;
    case 3: return size > p.number;
    default: return false;
    }
}

std::vector<Island> FindIslands(int32_t group) {
    if (group < 0 || group >= volume::MaxMaskGroups) return {};
    const volume::Volume& vol = volume::CurrentVolume();
    const RankedLabels ranked = RankGroup(vol, group);
    const RunLabels& labels = ranked.labels;
    // Runs name their component id, so rankOf lets each run find its island slot by rank.
    std::vector<int32_t> rankOf(labels.sizes.size());
    std::vector<Island> islands(labels.sizes.size());
    for (size_t k = 0; k < ranked.order.size(); ++k) {
        const int32_t id = ranked.order[k];
        rankOf[size_t(id)] = int32_t(k);
        islands[k].rank = int32_t(k);
        islands[k].size = int32_t(labels.sizes[size_t(id)]);
        islands[k].voxels.reserve(size_t(islands[k].size));
    }
    const size_t slice = vol.SliceSize();
    for (size_t i = 0; i < labels.runs.size(); ++i) {
        const VoxelRun& run = labels.runs[i];
        auto& voxels = islands[size_t(rankOf[size_t(labels.component[i])])].voxels;
        const int32_t base = int32_t(size_t(run.z) * slice + size_t(run.y) * size_t(vol.width));
        for (int32_t x = run.x0; x <= run.x1; ++x) voxels.push_back(base + x);
    }
    return islands;
}

void ApplyIslands(int32_t group, const IslandParams& params) {
    volume::Volume& vol = volume::CurrentVolume();
    if (!vol.ValidGroup(group) || group >= volume::MaxMaskGroups || !vol.groups[size_t(group)].visible) return;
    volume::PushUndoSnapshot();
    const RankedLabels ranked = RankGroup(vol, group);
    if (ranked.order.empty()) return;
    // Indexed by component id to match the runs, not by rank.
    std::vector<uint8_t> removed(ranked.order.size(), 0);
    for (size_t k = 0; k < ranked.order.size(); ++k) {
        const int32_t id = ranked.order[k];
        removed[size_t(id)] = IslandSelected(params, int32_t(k), ranked.labels.sizes[size_t(id)]) ? 1 : 0;
    }
    // Clears only this group's bit; other groups sharing the byte stay.
    const uint8_t keep = uint8_t(~(1u << group));
    const size_t slice = vol.SliceSize();
    const auto& runs = ranked.labels.runs;
    const int64_t runCount = int64_t(runs.size());
#pragma omp parallel for schedule(static) if (vol.editMask.size() >= kParallelMinVoxels)
    for (int64_t i = 0; i < runCount; ++i) {
        if (!removed[size_t(ranked.labels.component[size_t(i)])]) continue;
        const VoxelRun& run = runs[size_t(i)];
        uint8_t* row = vol.editMask.data() + size_t(run.z) * slice + size_t(run.y) * size_t(vol.width);
        for (int32_t x = run.x0; x <= run.x1; ++x) row[x] &= keep;
    }
    volume::MarkModified();
}

IslandPopupState& IslandPopup() {
    static IslandPopupState state;
    return state;
}

bool OpenIslandPopup() {
    IslandPopupState& s = IslandPopup();
    // selectedGroup is 1-based. With 0 the group becomes -1, FindIslands returns nothing and the
    // message is shown.
    s.islands = FindIslands(volume::Viewer().selectedGroup - 1);
    s.sliderPosition = 1;
    s.smaller = true;
    if (s.islands.empty()) {
        platform::ShowMessage(nullptr, "No islands found for current mask group.", "Info",
                              platform::MessageIcon::Information);
        return false;
    }
    return true;
}

std::string IslandInfoLine(const IslandPopupState& s) {
    const int32_t n = int32_t(s.islands.size());
    if (n == 0) return {};
    // A stale slider is clamped: with 5 islands and the slider at 9, the line reads #5 / 5.
    const int32_t k = std::clamp(s.sliderPosition, 1, n);
    return "#" + std::to_string(k) + " / " + std::to_string(n) + " (" + std::to_string(s.islands[size_t(k - 1)].size) +
           " voxels)";
}

const char* IslandToggleText(const IslandPopupState& s) { return s.smaller ? "smaller" : "greater"; }

void SetIslandSlider(IslandPopupState& s, int32_t position) {
    // The max keeps the bounds ordered when the list is empty, as std::clamp requires lo <= hi.
    s.sliderPosition = std::clamp(position, 1, std::max<int32_t>(1, int32_t(s.islands.size())));
}

void ConfirmIslands(const IslandPopupState& s) {
    const int32_t selected = volume::Viewer().selectedGroup;
    if (selected < 1 || s.islands.empty()) return;
    const int32_t k = std::clamp(s.sliderPosition, 1, int32_t(s.islands.size()));
    // Removal is strict: with sizes 50, 20, 20, 5, the slider at 2 and smaller set, only the
    // 5-voxel island goes.
    const IslandParams p{int32_t(s.smaller ? IslandMode::RemoveSmaller : IslandMode::RemoveLarger),
                         s.islands[size_t(k - 1)].size};
    // ApplyIslands labels the mask again, so it acts on the mask as it is now, taking only the
    // size bound from the popup.
    ApplyIslands(selected - 1, p);
    volume::RepaintViewer();
}

}  // namespace tools
