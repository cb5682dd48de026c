#pragma once
// Region grow: extends the selected mask group through face neighbours whose intensity lies in a
// range, is close to the voxel it is reached from, and has enough grown neighbours already.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tools/voxel_bits.h"

namespace tools {

enum class GrowRunMode : int32_t { Full = 0, Interactive = 1 };

struct GrowSettings {
    bool meanStdMode = false;  // false: "Min-Max"; true: "Mean +/- K*std"
    int32_t low = 0, high = 0;
    float support = 0.2f;      // 0..1
    float localDelta = 60.0f;  // 1..500
    GrowRunMode runMode = GrowRunMode::Full;
    int32_t stepCount = 5;     // 1..1000
    int32_t stepUnit = 1;      // 1, 10, 100
    int32_t popupX = 600, popupY = 300;
};

struct GrowRunState {
    bool running = false;
    VoxelBits grown;
    std::deque<int32_t> frontier;
};

GrowSettings& GrowTool();
GrowRunState& GrowRun();

// Proposes low/high from the selected group's voxels (0..0 when there are none).
void ProposeGrowRange();
// One-shot grow from the seed voxels; stops after 10000 waves.
VoxelBits GrowRegion(const std::vector<int32_t>& seeds);
// One interactive step of at most stepCount frontier voxels, committed at once.
void GrowStep();
// Merges a grown set into the selected group with the grow tool's own apply-mode table.
void CommitGrow(const VoxelBits& grown);
// Voxels of the selected group, ascending; empty without a usable selection.
std::vector<int32_t> SelectedGroupSeeds();

// Dialog rules. Each returns after changing the settings or the run.
void GrowDialogOpened();            // undo snapshot, then a fresh range proposal
void ToggleGrowIntensityMode();     // and re-propose
void ToggleGrowRunMode();           // stops any run; the dialog is rebuilt (another undo snapshot)
void AdjustGrowLow(int direction);
void AdjustGrowHigh(int direction);
void AdjustGrowSupport(int direction);
void AdjustGrowLocalDelta(int direction);
void AdjustGrowStepCount(int direction);
void CycleGrowStepUnit();
// Apply / Continue; returns true when the dialog closes.
bool GrowApplyPressed();
// Cancel / Stop / closing the dialog: ends any run (committed voxels stay).
void StopGrow();

const char* GrowIntensityModeText(const GrowSettings& s);  // "Min-Max" / "Mean +/- K*std"
const char* GrowRunModeText(const GrowSettings& s);        // "Full" / "Interactive"
const char* GrowApplyText(const GrowRunState& r);          // "Apply" / "Continue"
const char* GrowCancelText(const GrowRunState& r);         // "Cancel" / "Stop"
std::string GrowSupportText(const GrowSettings& s);        // "%.1f"
std::string GrowLocalDeltaText(const GrowSettings& s);     // "%.0f"
std::string GrowStepUnitText(const GrowSettings& s);       // "x%d"

}  // namespace tools
