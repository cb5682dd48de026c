// Slice viewer timings on a 512 x 512 x 64 volume with three overlapping visible groups:
//   - a full repaint of the viewer window (slice image, group panel, caption, blit to the window)
//   - one brush-stroke pointer event at radius 100 (stamp, mark modified, repaint request)
// Prints the median and the 90th percentile of each, in ms. Run with QT_QPA_PLATFORM=offscreen
// or under an X server.

#include <QApplication>

#include <cstdio>

#include "bench_support.h"
#include "viewer/ui/slice_viewer_window.h"
#include "volume/volume_state.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int w = 512, h = 512, d = 64;
    std::vector<float> voxels(size_t(w) * h * d);
    std::vector<uint8_t> mask(voxels.size());
    for (size_t i = 0; i < voxels.size(); ++i) {
        const int x = int(i % w), y = int(i / w % h);
        voxels[i] = float((x * 7 + y * 3) % 2000 - 1000);
        mask[i] = uint8_t((x > 100 && x < 400 ? 1 : 0) | (y > 150 && y < 450 ? 2 : 0) | ((x + y) % 300 < 120 ? 4 : 0));
    }
    bench::InstallVolume(w, h, d, std::move(voxels), std::move(mask));
    volume::Viewer().currentSlice = d / 2;

    viewer::ui::SliceViewerWindow* viewer = ::viewer::ui::OpenViewer();
    app.processEvents();
    const auto repaint = bench::TimeRuns(300, [&](int) { viewer->repaint(); });
    std::printf("viewer repaint 512x512, 3 overlapping groups: median %.3f ms, p90 %.3f ms (goal <= 2 ms)\n",
                bench::Median(repaint), bench::Percentile90(repaint));

    volume::Viewer().toolMode = volume::ToolMode::Draw;
    volume::Viewer().selectedGroup = 1;
    volume::Viewer().brushRadius = 100;
    ::viewer::ViewerController& c = viewer->Controller();
    c.LeftPress(256, 256);
    const auto stroke =
        bench::TimeRuns(300, [&](int i) { c.Move(150 + (i * 7) % 200, 150 + (i * 11) % 200, true, false, false); });
    c.LeftRelease();
    std::printf("brush stroke event at radius 100: median %.3f ms, p90 %.3f ms (goal <= 1 ms)\n",
                bench::Median(stroke), bench::Percentile90(stroke));
    delete viewer;
    return 0;
}
