// Peak resident memory of the desktop application's DICOM load, paired with memory_peak.py:
//   bench_memory_ui DIR   loads the first series of DIR the way the series window does (assemble,
//                         install, open the slice viewer and paint it), then prints the peak
//                         resident size in MB and the resident size at the end in MB.
// Run with QT_QPA_PLATFORM=offscreen or under an X server.

#include <QApplication>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "dicom/dicom_series.h"
#include "dicom/dicom_volume.h"
#include "viewer/ui/slice_viewer_window.h"

namespace {

double PeakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0 / 1e6;
}

double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_memory_ui DIR\n");
        return 2;
    }
    std::vector<dicom::DicomSeries> series;
    volume::VolumeData data;
    if (!dicom::ScanDicomFolder(argv[1], series) || !dicom::AssembleDicomVolume(series[0].files, data)) {
        std::fprintf(stderr, "cannot load a series from %s\n", argv[1]);
        return 1;
    }
    dicom::InstallDicomVolume(std::move(data));
    viewer::ui::SliceViewerWindow* window = viewer::ui::OpenViewer();
    app.processEvents();
    window->repaint();
    std::printf("%.0f %.0f\n", PeakMb(), ResidentMb());
    delete window;
    return 0;
}
