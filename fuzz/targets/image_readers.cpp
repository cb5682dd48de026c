// Targets for image files: a PNG slice folder and single DICOM files.

#include <filesystem>
#include <memory>
#include <string>

#include "dataset/folder_import.h"
#include "dicom/dicom_series.h"
#include "dicom/dicom_volume.h"
#include "dicom/file_bytes.h"
#include "dicom/file_check.h"
#include "fuzz_input.h"
#include "fuzz_targets.h"
#include "platform/message_box.h"

namespace fuzz {

namespace {

// Failed imports report to the user; here they are only dropped.
class SilentPresenter : public platform::MessagePresenter {
public:
    void Show(platform::WindowHandle, const std::string&, const std::string&, platform::MessageIcon) override {}
    bool AskYesNo(platform::WindowHandle, const std::string&, const std::string&, platform::MessageIcon) override {
        return false;
    }
};

void Silence() {
    static const bool installed = (platform::SetMessagePresenter(std::make_shared<SilentPresenter>()), true);
    (void)installed;
}

}  // namespace

int ImageFolder(const uint8_t* data, size_t size) {
    Silence();
    const std::string path = WriteScratchFile("slices/slice_000.png", data, size);
    dataset::LoadImageFolder(std::filesystem::path(path).parent_path().string(), 0, 0, 0);
    return 0;
}

int DicomCheck(const uint8_t* data, size_t size) {
    const std::string path = WriteScratchFile("check.dcm", data, size);
    for (const auto extent : {dicom::CheckExtent::Header, dicom::CheckExtent::WholeFile}) {
        dicom::FileBytes bytes(path);
        std::string position;
        dicom::CheckDicomStructure(bytes, extent, &position);
    }
    return 0;
}

int DicomLoad(const uint8_t* data, size_t size) {
    const std::string path = WriteScratchFile("series/slice.dcm", data, size);
    std::vector<dicom::DicomSeries> series;
    dicom::ScanDicomFolder(std::filesystem::path(path).parent_path().string(), series);
    volume::VolumeData volume;
    dicom::AssembleDicomVolume({path}, volume);
    return 0;
}

}  // namespace fuzz
