// Timing program paired with dicom_load_vs_dcm2niix.py:
//   bench_dicom_load load DIR   scans DIR, then times loading its first series (seconds, one line)
//   bench_dicom_load scan DIR   times the scan of DIR (seconds and files listed, one line)

#include <chrono>
#include <cstdio>
#include <string>

#include "dicom/dicom_series.h"
#include "dicom/dicom_volume.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_dicom_load load|scan DIR\n");
        return 2;
    }
    const std::string mode = argv[1], folder = argv[2];
    std::vector<dicom::DicomSeries> series;
    const auto scanStart = std::chrono::steady_clock::now();
    int32_t listed = 0;
    dicom::ScanDicomFolder(folder, series, [&](int32_t, int32_t total) { listed = total; });
    const double scanSeconds = Seconds(scanStart);
    if (mode == "scan") {
        std::printf("%.6f %d\n", scanSeconds, listed);
        return 0;
    }
    if (series.empty()) {
        std::fprintf(stderr, "no series in %s\n", folder.c_str());
        return 1;
    }
    const auto loadStart = std::chrono::steady_clock::now();
    if (!dicom::LoadDicomSeries(series[0].files)) {
        std::fprintf(stderr, "load failed\n");
        return 1;
    }
    std::printf("%.6f %.6f\n", Seconds(loadStart), scanSeconds);
    return 0;
}
