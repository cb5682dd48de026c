#pragma once
// Islands: the 26-connected components of one mask group, ranked by size, and the removal of
// those an island mode selects.

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

enum class IslandMode : int32_t { KeepBeforeRank = 0, KeepAfterRank = 1, RemoveSmaller = 2, RemoveLarger = 3 };

struct Island {
    int32_t rank = 0;             // 0-based position by size, largest first
    int32_t size = 0;             // voxels
    std::vector<int32_t> voxels;  // linear voxel indices, ascending
};

struct IslandParams {
    int32_t mode = 0;    // IslandMode value; others remove nothing
    int32_t number = 0;  // rank bound (modes 0, 1) or size bound (modes 2, 3)
    bool operator==(const IslandParams&) const = default;
};

// Whether an island of this rank and size is removed under `params`.
bool IslandSelected(const IslandParams& params, int32_t rank, int64_t size);

// The islands of group `group` (0-based), largest first; equal sizes keep the order of their
// first voxels. Empty for a group outside 0..7. Reads the mask only.
std::vector<Island> FindIslands(int32_t group);

// Removes the selected islands from a visible group; other groups' bits are never touched.
void ApplyIslands(int32_t group, const IslandParams& params);

// State of the island popup; lives for the whole run.
struct IslandPopupState {
    std::vector<Island> islands;  // computed when the popup opened
    int32_t sliderPosition = 1;   // 1..island count
    bool smaller = true;          // "smaller" / "greater"
    int32_t popupX = 600, popupY = 400;
};

IslandPopupState& IslandPopup();

// Opening: lists the selected group's islands and puts the slider at 1. With no islands shows
// "No islands found for current mask group." and returns false (the popup closes).
bool OpenIslandPopup();
// "#k / N (size voxels)".
std::string IslandInfoLine(const IslandPopupState& s);
// "smaller" or "greater".
const char* IslandToggleText(const IslandPopupState& s);
void SetIslandSlider(IslandPopupState& s, int32_t position);
// Confirm: removes islands smaller (greater) than the one at the slider from the selected group.
// The popup closes afterwards in every case.
void ConfirmIslands(const IslandPopupState& s);

}  // namespace tools
