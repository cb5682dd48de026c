// The series window: layout and labels, a click that loads behind the progress window, the
// failure message, and commands outside the buttons' range.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>

#include "common/state_fixture.h"
#include "dicom/dicom_series.h"
#include "dicom/series_list.h"
#include "dicom/ui/dicom_series_window.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace {

// Each test starts with two series in the global list: #3, a 3-slice CT of 10 columns by 8 rows
// made by the script and then scanned, and #7, built by hand around a file that is not an image,
// so loading it fails.
class DicomSeriesWindowTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        // Without QUORVEL_SOURCE the script is looked for under the current directory.
        const char* root = std::getenv("QUORVEL_SOURCE");
        const std::string command = std::string("/usr/bin/python3 '") + (root ? root : ".") +
                                    "/tools/make_ct_series.py' '" + dir.path() + "/ct' --slices 3 --rows 8 --columns 10 --series-number 3";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_TRUE(dicom::ScanDicomFolder(dir.path(), series));
        std::ofstream(dir / "broken.dcm") << "not an image";
        series.push_back({7, "MR", "Sagittal", 8, 8, 1, {dir / "broken.dcm"}});
        // Windows read the global list when they are built, so it must be set before any window is
        // made.
        dicom::SeriesList() = series;
    }
    // Finds a button by the object name "SeriesButton<id>"; returns nullptr when the window has no
    // button with that id.
    QPushButton* Button(QWidget& window, int commandId) {
        return window.findChild<QPushButton*>(QString("SeriesButton%1").arg(commandId));
    }

    testing_support::TempDir dir;
    std::vector<dicom::DicomSeries> series;
    int hookCalls = 0;
    // Given to windows as their SeriesLoaded hook; hookCalls counts how often it ran.
    dicom::SeriesLoaded countCalls = [this] { ++hookCalls; };
};

TEST_F(DicomSeriesWindowTest, ShowsOneLabelledButtonPerSeriesInOneColumn) {
    dicom::DicomSeriesWindow window;
    EXPECT_EQ(window.objectName(), "DicomSeriesWnd");
    EXPECT_EQ(window.windowTitle(), "Select DICOM Series");
    EXPECT_EQ(window.geometry().size(), QSize(600, 480));
    const QStringList labels{"#3 CT 10x8 Axial 3", "#7 MR 8x8 Sagittal 1"};
    for (int i = 0; i < 2; ++i) {
        QPushButton* button = Button(window, 6000 + i);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), labels[i]);
        EXPECT_EQ(button->property("controlId").toInt(), 6000 + i);
        // Ids run from 6000 in list order; each button is 440x30 at x 20 and sits 40 below the one
        // before, so the second is at y 50.
        EXPECT_EQ(button->geometry(), QRect(20, 10 + 40 * i, 440, 30));
    }
    EXPECT_EQ(Button(window, 6002), nullptr);
}

TEST_F(DicomSeriesWindowTest, ClickLoadsTheSeriesClosesTheWindowAndCallsTheHook) {
    auto* window = new dicom::DicomSeriesWindow(countCalls);
    // With WA_DeleteOnClose the window may be gone after the click, so the QPointer can turn null
    // and the check below accepts a deleted window or a hidden one.
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<dicom::DicomSeriesWindow> guard = window;
    window->show();
    // Marked modified first, so the check at the end shows that a successful load clears the flag.
    volume::MarkModified();
    QTest::mouseClick(Button(*window, 6000), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
    EXPECT_TRUE(messages->entries.empty());
    const auto& v = volume::CurrentVolume();
    EXPECT_EQ(v.width, 10);
    EXPECT_EQ(v.height, 8);
    EXPECT_EQ(v.depth, 3);
    EXPECT_FALSE(volume::CurrentDocument().stateModified);
    // Deletes the window if it still exists; deleting a null pointer does nothing.
    delete guard.data();
}

TEST_F(DicomSeriesWindowTest, FailedLoadReportsAndKeepsTheWindowOpen) {
    dicom::DicomSeriesWindow window(countCalls);
    window.show();
    QTest::mouseClick(Button(window, 6001), Qt::LeftButton);
    // The broken #7 file produces exactly one error message box.
    ASSERT_EQ(messages->entries.size(), 1u);
    EXPECT_EQ(messages->entries[0].text, "Failed to load DICOM series.");
    EXPECT_EQ(messages->entries[0].caption, "Error");
    EXPECT_EQ(messages->entries[0].icon, platform::MessageIcon::Error);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(hookCalls, 0);
    EXPECT_FALSE(volume::CurrentVolume().IsLoaded());
}

TEST_F(DicomSeriesWindowTest, CommandsOutsideTheButtonsDoNothing) {
    dicom::DicomSeriesWindow window(countCalls);
    // 5999 and 6002 lie just outside the buttons' 6000..6001, and 7000 lies well past them; each
    // is ignored without a message.
    for (int id : {5999, 6002, 7000}) window.OnSeriesCommand(id);
    EXPECT_TRUE(messages->entries.empty());
    EXPECT_EQ(hookCalls, 0);
    EXPECT_FALSE(volume::CurrentVolume().IsLoaded());
}

TEST_F(DicomSeriesWindowTest, EachWindowLoadsTheSeriesItShows) {
    // A second scan replaces the list while the first window is still open; the first window's
    // button still loads the series its label names.
    dicom::DicomSeriesWindow first(countCalls);
    first.show();
    // Replacing the list after first is built changes what second shows but not what first loads:
    // clicking first's 6000 still loads the 10x8x3 CT.
    dicom::SeriesList() = {series[1]};
    dicom::DicomSeriesWindow second;
    EXPECT_EQ(Button(second, 6000)->text(), "#7 MR 8x8 Sagittal 1");
    ASSERT_EQ(Button(first, 6000)->text(), "#3 CT 10x8 Axial 3");
    QTest::mouseClick(Button(first, 6000), Qt::LeftButton);
    EXPECT_TRUE(messages->entries.empty()) << messages->entries[0].text;
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(volume::CurrentVolume().width, 10);
    EXPECT_EQ(volume::CurrentVolume().depth, 3);
}

TEST_F(DicomSeriesWindowTest, ShowSeriesWindowReplacesTheListAndReturnsWhenClosed) {
    // ShowSeriesWindow returns only when its window closes; this zero-delay timer runs inside its
    // event loop and closes the window by object name.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "DicomSeriesWnd") w->close();
    });
    dicom::ShowSeriesWindow({series[1]});
    ASSERT_EQ(dicom::SeriesList().size(), 1u);
    EXPECT_EQ(dicom::SeriesList()[0].seriesNumber, 7);
}

TEST_F(DicomSeriesWindowTest, InspectScansBehindTheProgressWindowThenShowsTheResult) {
    QStringList shownLabels;
    QTimer poll;
    // Polled every 10 ms while InspectDicomFolder runs, this records the labels of the visible
    // series window and then closes it without a choice.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "DicomSeriesWnd" && w->isVisible()) {
                for (auto* button : w->findChildren<QPushButton*>()) shownLabels << button->text();
                w->close();
            }
    });
    poll.start(10);
    dicom::InspectDicomFolder(dir.path(), countCalls);
    // broken.dcm in the folder is not DICOM, so the scan finds only the CT series.
    EXPECT_EQ(shownLabels, QStringList{"#3 CT 10x8 Axial 3"});
    EXPECT_EQ(hookCalls, 0) << "closed without choosing a series";
    ASSERT_EQ(dicom::SeriesList().size(), 1u);

    shownLabels.clear();
    dicom::InspectDicomFolder(dir / "missing");
    EXPECT_TRUE(shownLabels.isEmpty());
    EXPECT_TRUE(dicom::SeriesList().empty()) << "an empty result still replaces the list";
}

}  // namespace
