/*
 * Drives the export dialog through its named child widgets with QTest: opening, mode cycling,
 * per-group export values and the outcomes of the export button. The fixture resets the dataset
 * state around each test and deletes leftover export windows. OpenDialogs first flushes posted and
 * deferred-delete events, so a dialog already closed through deleteLater no longer counts. Open
 * goes through OpenExportDialog and returns a dialog only when exactly one is visible, which lets
 * a test see that a second call reuses the first window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "common/state_fixture.h"
#include "dataset/dataset_state.h"
#include "dataset/file_io.h"
#include "dataset/png_codec.h"
#include "dataset/ui/export_dataset_window.h"
#include "volume/volume_state.h"

using dataset::ExportDatasetWindow;
namespace fs = std::filesystem;

namespace {

class ExportDialogTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        dataset::ResetDatasetState();
    }
    void TearDown() override {
        // Only export windows are deleted, because qobject_cast gives null for other top-level
        // widgets and deleting null does nothing.
        for (QWidget* w : QApplication::topLevelWidgets()) delete qobject_cast<ExportDatasetWindow*>(w);
        dataset::ResetDatasetState();
        StateFixture::TearDown();
    }

    static std::vector<ExportDatasetWindow*> OpenDialogs() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<ExportDatasetWindow*> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<ExportDatasetWindow*>(w); dialog && dialog->isVisible()) open.push_back(dialog);
        return open;
    }
    static ExportDatasetWindow* Open(const dataset::ExportFolders& configured = {}) {
        dataset::OpenExportDialog(nullptr, configured);
        const auto open = OpenDialogs();
        return open.size() == 1 ? open[0] : nullptr;
    }
    template <typename T>
    static T* Find(QWidget* dialog, const char* name) {
        // Failing with the name puts a renamed or missing control in the log; callers still
        // receive null.
        T* control = dialog->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // A 2 x 1 x 1 volume: voxel 0 in Liver, voxel 1 in Tumor.
    static void InstallLiverTumor() {
        volume::VolumeData data;
        data.width = 2, data.height = 1, data.depth = 1;
        data.voxels = {0, 1};
        data.maxValue = 1;
        data.mask = {1, 2};
        data.groups = {{"Liver", 0, true}, {"Tumor", 1, true}};
        // An ASSERT in a void helper returns only from the helper, so the calling test carries on
        // after a failed install.
        ASSERT_TRUE(volume::SetVolume(std::move(data)));
    }
    static std::vector<uint8_t> ReadPng(const std::string& path) {
        std::vector<uint8_t> file, pixels;
        unsigned w = 0, h = 0;
        std::string error;
        EXPECT_TRUE(dataset::ReadWholeFile(path, file)) << path;
        // Only the pixels are returned; width, height and the error text are dropped.
        EXPECT_TRUE(dataset::DecodeGreyPng(file, pixels, w, h, error)) << path;
        return pixels;
    }
    void SetFolders(ExportDatasetWindow* dialog) {
        Find<QLineEdit>(dialog, "imagePathEdit")->setText(QString::fromStdString(dir / "Images"));
        Find<QLineEdit>(dialog, "labelPathEdit")->setText(QString::fromStdString(dir / "Labels"));
    }

    testing_support::TempDir dir;
};

TEST_F(ExportDialogTest, OpensOnceWithItsLayoutAndDefaultFolders) {
    // The configured image folder is used as given, while the empty label folder falls back to a
    // default ending in /Saves/Labels.
    ExportDatasetWindow* dialog = Open({"/data/img", ""});  // no label folder configured
    ASSERT_NE(dialog, nullptr);
    // A second open returns the window that is already showing instead of making a new one.
    EXPECT_EQ(Open(), dialog);
    EXPECT_EQ(dialog->windowTitle(), "Export AI Training Dataset");
    EXPECT_EQ(dialog->objectName(), "ExportDatasetWindow");
    EXPECT_EQ(Find<QLineEdit>(dialog, "imagePathEdit")->text(), "/data/img");
    EXPECT_TRUE(Find<QLineEdit>(dialog, "labelPathEdit")->text().endsWith("/Saves/Labels"));
    EXPECT_TRUE(Find<QCheckBox>(dialog, "createInfoCheck")->isChecked());
    EXPECT_EQ(Find<QPushButton>(dialog, "exportButton")->geometry(), QRect(110, 185, 100, 25));
    EXPECT_TRUE(Find<QPushButton>(dialog, "exportButton")->isDefault());
    // Without a volume there are no groups to list.
    EXPECT_EQ(Find<QComboBox>(dialog, "groupList")->count(), 0);
}

TEST_F(ExportDialogTest, ModeCyclesAndIsRememberedAcrossOpenings) {
    ExportDatasetWindow* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* mode = Find<QPushButton>(dialog, "modeButton");
    EXPECT_EQ(mode->text(), "Current");
    // The button cycles Current, 2D (128), 3D (128), Nifti. Reopening after Cancel still shows
    // Nifti, so the mode outlives the window.
    for (const char* next : {"2D (128)", "3D (128)", "Nifti"}) {
        QTest::mouseClick(mode, Qt::LeftButton);
        EXPECT_EQ(mode->text(), next);
    }
    QTest::mouseClick(Find<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    EXPECT_TRUE(OpenDialogs().empty());
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Find<QPushButton>(dialog, "modeButton")->text(), "Nifti");
}

TEST_F(ExportDialogTest, GroupValuesAreTypedPerGroupAndExported) {
    InstallLiverTumor();
    // Opening resets these to one zero per group, as the Liver field showing 0 confirms.
    dataset::GroupExportValues() = {7, 7};  // forgotten when the dialog opens
    ExportDatasetWindow* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* list = Find<QComboBox>(dialog, "groupList");
    auto* value = Find<QLineEdit>(dialog, "groupValueEdit");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentText(), "Liver");
    EXPECT_EQ(value->text(), "0");
    list->setCurrentIndex(1);
    value->clear();
    // The field keeps only digits, and the value is stored for the selected group at once, before
    // Export is pressed.
    QTest::keyClicks(value, "2x");  // only digits are taken
    EXPECT_EQ(value->text(), "2");
    EXPECT_EQ(dataset::GroupExportValues(), (std::vector<int32_t>{0, 2}));
    list->setCurrentIndex(0);
    EXPECT_EQ(value->text(), "0");

    SetFolders(dialog);
    QTest::mouseClick(Find<QPushButton>(dialog, "exportButton"), Qt::LeftButton);
    // Current mode closes the dialog on success and posts no message. The info file appears
    // because the info box starts checked.
    EXPECT_TRUE(OpenDialogs().empty());  // "Current" closes the dialog
    EXPECT_EQ(ReadPng(dir / "Labels/000.png"), (std::vector<uint8_t>{0, 2}));
    EXPECT_TRUE(fs::exists(dir / "Images/volume_info.txt"));
    EXPECT_TRUE(messages->entries.empty());
}

TEST_F(ExportDialogTest, FailuresAndVolume128KeepTheDialogOpen) {
    InstallLiverTumor();
    ExportDatasetWindow* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* exportButton = Find<QPushButton>(dialog, "exportButton");
    // A regular file standing where the image folder's parent must be makes the export fail.
    std::ofstream(dir / "blocker") << "x";
    Find<QLineEdit>(dialog, "imagePathEdit")->setText(QString::fromStdString(dir / "blocker/Images"));
    QTest::mouseClick(exportButton, Qt::LeftButton);
    // The failure shows as one Error message naming the path, and the dialog stays open for
    // another try.
    ASSERT_EQ(messages->entries.size(), 1u);
    EXPECT_EQ(messages->entries[0].caption, "Error");
    EXPECT_NE(messages->entries[0].text.find("blocker/Images"), std::string::npos);
    EXPECT_EQ(OpenDialogs().size(), 1u);

    messages->entries.clear();
    SetFolders(dialog);
    // Two clicks from Current select 3D (128). Its success posts a message and writes 128 slices,
    // up to 127.png, yet the dialog stays open.
    QTest::mouseClick(Find<QPushButton>(dialog, "modeButton"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(dialog, "modeButton"), Qt::LeftButton);
    QTest::mouseClick(exportButton, Qt::LeftButton);
    ASSERT_EQ(messages->entries.size(), 1u);
    EXPECT_EQ(messages->entries[0].text, "??Slice PNGs saved successfully.");
    EXPECT_EQ(messages->entries[0].caption, "Success");
    EXPECT_TRUE(fs::exists(dir / "Images/127.png"));
    EXPECT_EQ(OpenDialogs().size(), 1u);
}

}  // namespace
