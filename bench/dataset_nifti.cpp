// Times the NIfTI export of a raw volume and mask (the image and label files of one case).
//   bench_dataset_nifti VOLUME.raw MASK.raw WIDTH HEIGHT DEPTH OUT_DIR
// Loads the float32 volume and the mask bytes, then prints the milliseconds of WriteNiftiCase (the
// image and label files side by side, as the export writes them). Paired with nibabel by
// dataset_nifti_vs_nibabel.py.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "dataset/dataset_state.h"
#include "dataset/nifti_file.h"
#include "volume/volume_state.h"

namespace {
template <typename T>
bool ReadRaw(const char* path, std::vector<T>& out, size_t count) {
    out.resize(count);
    std::ifstream in(path, std::ios::binary);
    return bool(in.read(reinterpret_cast<char*>(out.data()), std::streamsize(count * sizeof(T))));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: bench_dataset_nifti VOLUME.raw MASK.raw WIDTH HEIGHT DEPTH OUT_DIR\n");
        return 2;
    }
    volume::VolumeData data;
    data.width = std::atoi(argv[3]), data.height = std::atoi(argv[4]), data.depth = std::atoi(argv[5]);
    const size_t count = size_t(data.width) * data.height * data.depth;
    if (!ReadRaw(argv[1], data.voxels, count) || !ReadRaw(argv[2], data.mask, count)) {
        std::fprintf(stderr, "cannot read the raw files\n");
        return 1;
    }
    data.minValue = -160, data.maxValue = 240;
    data.spacingX = data.spacingY = 0.7f, data.spacingZ = 1.5f;
    data.groups = {{"A", 0, true}, {"B", 1, true}, {"C", 2, true}};
    volume::SetVolume(std::move(data));
    dataset::GroupExportValues() = {1, 2, 3};

    const std::string out = argv[6];
    const auto start = std::chrono::steady_clock::now();
    const bool ok = dataset::WriteNiftiCase(out + "/bench_0000.nii", out + "/bench.nii").ok;
    const auto end = std::chrono::steady_clock::now();
    if (!ok) return 1;
    std::printf("%.1f\n", std::chrono::duration<double, std::milli>(end - start).count());
    return 0;
}
