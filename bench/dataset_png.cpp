// PNG slice export ("Current") of a 512x512x300 CT-like volume: slices per second and file sizes,
// and the LodePNG settings weighed for it (time and size per slice of image and label).
//   bench_dataset_png [OUT_DIR]   (default: a folder under /tmp, removed at the end)

#include <lodepng.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "dataset/dataset_state.h"
#include "dataset/png_codec.h"
#include "dataset/png_export.h"
#include "volume/volume_state.h"

namespace {

// Every buffer and loop below uses these sizes, so one slice is W*H = 262144 bytes (256 KiB raw)
// and the whole volume is W*H*D voxels.
constexpr int W = 512, H = 512, D = 300;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Air outside a round body of soft tissue (smooth variation plus noise), a brighter organ and a bone.
void InstallVolume() {
    volume::VolumeData data;
    data.width = W, data.height = H, data.depth = D;
    data.minValue = -160, data.maxValue = 240;
    data.voxels.resize(size_t(W) * H * D);
    data.mask.resize(data.voxels.size());
    // The fixed seed gives the same voxels and noise on every run, so the times and file sizes of
    // separate runs can be compared.
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 20.0f);
    size_t i = 0;
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x, ++i) {
                // The body is a disc of radius 200 around (256, 256) in every slice; the organ is
                // a sphere of radius 70 around (300, 230, 150); the bone is a column of radius 25
                // through all slices at (256, 400).
                const float r2 = float((x - 256) * (x - 256) + (y - 256) * (y - 256));
                const float organ = float((x - 300) * (x - 300) + (y - 230) * (y - 230) + (z - 150) * (z - 150));
                const bool bone = std::hypot(x - 256.0f, y - 400.0f) < 25.0f;
                const float anatomy = 60.0f * std::sin(x / 23.0f + z / 50.0f) * std::cos(y / 31.0f);
                float v = r2 < 200.0f * 200.0f ? 40.0f + anatomy + noise(rng) : -1000.0f + noise(rng);
                // The comma keeps both steps under the if: the organ brightens by 60 and sets mask
                // bit 1, while bone overwrites the value and sets bit 2.
                if (organ < 70.0f * 70.0f) v += 60.0f, data.mask[i] |= 1;
                if (bone) v = 700.0f + noise(rng), data.mask[i] |= 2;
                data.voxels[i] = v;
            }
    data.groups = {{"Organ", 0, true}, {"Bone", 1, true}};
    volume::SetVolume(std::move(data));
    dataset::GroupExportValues() = {1, 2};
}

// Each field is copied into the LodePNG encoder state in Weigh; btype 0 is a stored deflate block
// and 2 is dynamic Huffman.
struct Setting {
    const char* name;
    LodePNGFilterStrategy filter;
    unsigned windowsize, lazymatching, nicematch, btype;
};

// Encodes `slices` image and label slices with one setting; prints ms and KiB per slice.
void Weigh(const Setting& s, int slices) {
    const volume::Volume& v = volume::CurrentVolume();
    // The label table is indexed by the edit-mask byte of each voxel.
    const auto labels = dataset::PngLabelTable(dataset::GroupExportValues());
    std::vector<uint8_t> image(size_t(W) * H), label(image.size());
    size_t imageBytes = 0, labelBytes = 0;
    double seconds = 0;
    for (int k = 0; k < slices; ++k) {
        // Slices are spread evenly, e.g. 30 of 300 gives z = 0, 10, ..., 290; base is the first
        // voxel of slice z.
        const size_t z = size_t(k) * D / slices, base = z * image.size();
        for (size_t i = 0; i < image.size(); ++i) {
            // Grey levels are windowed by the volume's -160..240 range.
            image[i] = dataset::GreyLevel(v.voxels[base + i], v.minValue, v.maxValue);
            label[i] = labels[v.editMask[base + i]];
        }
        // A fresh State for each encode (0 for the image, 1 for the label) keeps one setting's
        // fields out of the next encode.
        for (int which = 0; which < 2; ++which) {
            lodepng::State state;
            state.info_raw.colortype = state.info_png.color.colortype = LCT_GREY;
            state.info_raw.bitdepth = state.info_png.color.bitdepth = 8;
            // With auto_convert off, the PNG keeps the 8-bit grey type set above instead of one
            // LodePNG would choose.
            state.encoder.auto_convert = 0;
            state.encoder.filter_palette_zero = 0;
            state.encoder.filter_strategy = s.filter;
            state.encoder.zlibsettings.windowsize = s.windowsize;
            state.encoder.zlibsettings.lazymatching = s.lazymatching;
            state.encoder.zlibsettings.nicematch = s.nicematch;
            state.encoder.zlibsettings.btype = s.btype;
            std::vector<uint8_t> png;
            // Only the encode is timed; filling the slice buffers stays outside.
            const auto start = std::chrono::steady_clock::now();
            lodepng::encode(png, which ? label : image, W, H, state);
            seconds += Seconds(start);
            (which ? labelBytes : imageBytes) += png.size();
        }
    }
    std::printf("  %-44s %6.1f ms/slice pair  image %5.0f KiB  label %4.1f KiB\n", s.name, seconds * 1000 / slices,
                imageBytes / 1024.0 / slices, labelBytes / 1024.0 / slices);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // Only the default temporary folder is removed after the sizes are summed; an OUT_DIR given by
    // the caller is kept.
    const bool keep = argc > 1;
    const fs::path out = keep ? fs::path(argv[1]) : fs::temp_directory_path() / "quorvel-bench-dataset-png";
    InstallVolume();

    // The timed span covers encoding and writing all D slice pairs.
    const auto start = std::chrono::steady_clock::now();
    const dataset::DatasetResult result =
        dataset::ExportPngSlices((out / "Images").string(), (out / "Labels").string(), true);
    const double seconds = Seconds(start);
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.message.c_str());
        return 1;
    }
    uintmax_t imageBytes = 0, labelBytes = 0;
    // Every file in the two folders is summed, so files already left in a reused OUT_DIR add to
    // the per-slice sizes.
    for (const auto& e : fs::directory_iterator(out / "Images")) imageBytes += e.file_size();
    for (const auto& e : fs::directory_iterator(out / "Labels")) labelBytes += e.file_size();
    std::printf("PNG export \"Current\" %dx%dx%d: %.2f s, %.0f slices/s, image %.0f KiB/slice, label %.1f KiB/slice "
                "(raw slice %d KiB)\n",
                W, H, D, seconds, D / seconds, imageBytes / 1024.0 / D, labelBytes / 1024.0 / D, W * H / 1024);
    if (!keep) fs::remove_all(out);

    std::printf("LodePNG settings on %d slices (the export uses the first):\n", 30);
    const Setting settings[] = {
        {"minsum filter, window 2048, greedy, nice 64", LFS_MINSUM, 2048, 0, 64, 2},
        {"LodePNG defaults (minsum, 2048, lazy, 128)", LFS_MINSUM, 2048, 1, 128, 2},
        {"no filter, window 2048, greedy, nice 64", LFS_ZERO, 2048, 0, 64, 2},
        {"minsum filter, window 32768, lazy, nice 258", LFS_MINSUM, 32768, 1, 258, 2},
        {"minsum filter, window 256, greedy, nice 32", LFS_MINSUM, 256, 0, 32, 2},
        {"stored (no compression)", LFS_ZERO, 2048, 0, 64, 0},
    };
    // Each setting is weighed on the same 30 evenly spread slices.
    for (const Setting& s : settings) Weigh(s, 30);
    return 0;
}
