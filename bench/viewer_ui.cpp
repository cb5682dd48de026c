// Slice viewer timings on a 512 x 512 x 1000 volume with eight groups (overlapping discs that
// change along the stack), each from the input reaching the viewer to the repainted window:
//   - a full repaint (slice image, group panel, caption, blit to the window)
//   - one brush-stroke pointer event at radius 100
//   - the undo snapshot of the whole mask that a full-volume edit starts with
//   - one threshold stamp (press) in current-slice scope, with its undo snapshot of that slice
//   - undo (Ctrl+Z) of such a stamp, and of a full-volume change
//   - a slice change by the wheel, and a zoom step (Shift+wheel)
// Prints the median and the 95th percentile of each in ms (goal: p95 <= 16 ms, one display frame)
// and the median processor time of one (which a busy machine does not stretch),
// then the memory held by ten undo snapshots of the 262 MB mask against ten plain copies (goal
// <= 0.1). Run with QT_QPA_PLATFORM=offscreen or under an X server. The product has no redo.

#include <QApplication>

#include <time.h>

#include <algorithm>
#include <cstdio>

#include "bench_support.h"
#include "tools/threshold.h"
#include "viewer/ui/slice_viewer_window.h"
#include "volume/undo_stack.h"
#include "volume/volume_state.h"

namespace {

constexpr int W = 512, H = 512, D = 1000, Groups = 8;

void InstallStack() {
    std::vector<float> voxels(size_t(W) * H * D);
    std::vector<uint8_t> mask(voxels.size(), 0);
    for (int z = 0; z < D; ++z) {
        float* slice = voxels.data() + size_t(z) * W * H;
        uint8_t* bits = mask.data() + size_t(z) * W * H;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) slice[y * W + x] = float((x * 7 + y * 3 + z) % 2000 - 1000);
        for (int g = 0; g < Groups; ++g) {
            // Disc g sits on a 4 x 2 grid around the middle; its radius swells and shrinks along z.
            const int cx = 256 + (g % 4 - 2) * 60 + 30, cy = 256 + (g / 4) * 90 - 45;
            const int r = 40 + (z * (g + 3) / 7) % 60;
            for (int y = std::max(0, cy - r); y < std::min(H, cy + r + 1); ++y)
                for (int x = std::max(0, cx - r); x < std::min(W, cx + r + 1); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) bits[y * W + x] |= uint8_t(1u << g);
        }
    }
    bench::InstallVolume(W, H, D, std::move(voxels), std::move(mask), Groups);
}

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Times `runs` calls of work(i) after untimed prepare(i), and prints the wall-clock median and 95th
// percentile with the median processor time of a run (all threads): on a busy machine the wall
// clock waits for a core, the processor time does not.
template <typename Work, typename Prepare>
void Measure(const char* what, int runs, Work&& work, Prepare&& prepare) {
    std::vector<double> cpu;
    const std::vector<double> wall = bench::TimeRuns(runs, [&](int i) {
        const double start = ProcessCpuMs();
        work(i);
        cpu.push_back(ProcessCpuMs() - start);
    }, prepare);
    std::sort(cpu.begin(), cpu.end());
    std::printf("%s: median %.2f ms, p95 %.2f ms (goal p95 <= 16 ms); processor time median %.2f ms\n", what,
                bench::Median(wall), bench::Percentile95(wall), bench::Median(cpu));
    std::fflush(stdout);
}

template <typename Work>
void Measure(const char* what, int runs, Work&& work) {
    Measure(what, runs, std::forward<Work>(work), [](int) {});
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallStack();
    volume::Viewer().currentSlice = D / 2;
    viewer::ui::SliceViewerWindow* window = viewer::ui::OpenViewer();
    app.processEvents();
    viewer::ViewerController& c = window->Controller();
    std::printf("%dx%dx%d, %d groups\n", W, H, D, Groups);

    Measure("viewer repaint", 200, [&](int) { window->repaint(); });

    volume::Viewer().toolMode = volume::ToolMode::Draw;
    volume::Viewer().selectedGroup = 1;
    volume::Viewer().brushRadius = 100;
    c.LeftPress(256, 256);
    Measure("brush stroke event at radius 100", 200, [&](int i) {
        c.Move(150 + (i * 7) % 200, 150 + (i * 11) % 200, true, false, false);
        window->repaint();
    });
    c.LeftRelease();

    // A full-volume edit takes an undo snapshot of the whole mask first.
    Measure("undo snapshot of the mask", 20, [&](int) { volume::PushUndoSnapshot(); });

    const viewer::ViewerKey undo{viewer::ViewerKey::LetterZ, 0, true, false};
    c.SelectTool(int(volume::ToolMode::Threshold));
    tools::ThresholdTool().scope = tools::ThresholdScope::CurrentSlice;
    tools::ThresholdTool().low = -200;
    tools::ThresholdTool().high = 300;
    Measure("threshold stamp, current slice (with its undo snapshot)", 30, [&](int i) {
        c.LeftPress(150 + (i * 7) % 200, 150 + (i * 11) % 200);
        c.LeftRelease();
        window->repaint();
    });

    // A stamp keeps only its slice, so undoing it writes back only that slice.
    Measure(
        "undo of a threshold stamp, current slice", 30,
        [&](int) {
            c.KeyPress(undo, 0);
            window->repaint();
        },
        [&](int i) {
            c.LeftPress(150 + (i * 7) % 200, 150 + (i * 11) % 200);
            c.LeftRelease();
        });

    // Each undo restores a snapshot taken before a change of every slice (untimed).
    Measure(
        "undo of a full-volume change", 20,
        [&](int) {
            c.KeyPress(undo, 0);
            window->repaint();
        },
        [&](int i) {
            volume::PushUndoSnapshot();
            std::vector<uint8_t>& mask = volume::CurrentVolume().editMask;
            for (size_t k = size_t(i); k < mask.size(); k += 3) mask[k] ^= 0x80;
        });

    Measure("slice change by the wheel", 200, [&](int i) {
        c.Wheel(256, 256, i % 20 < 10 ? 1 : -1, false, false);
        window->repaint();
    });
    Measure("zoom step (Shift+wheel)", 100, [&](int i) {
        c.Wheel(256, 256, i % 10 < 5 ? 1 : -1, true, false);
        window->repaint();
    });

    volume::UndoStack stack;
    const volume::Volume& v = volume::CurrentVolume();
    for (size_t i = 0; i < volume::UndoStack::Depth; ++i) stack.Push(v.editMask, v.groups);
    const double plain = double(volume::UndoStack::Depth) * double(v.editMask.size());
    std::printf("undo memory, %zu snapshots of a %.0f MB mask: %.1f MB against %.0f MB of plain copies, ratio %.4f "
                "(goal <= 0.1)\n",
                volume::UndoStack::Depth, double(v.editMask.size()) / 1e6, double(stack.StoredBytes()) / 1e6,
                plain / 1e6, double(stack.StoredBytes()) / plain);
    delete window;
    return 0;
}
