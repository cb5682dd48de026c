/*
 * Shows the scanned series as buttons. A click loads that series on a worker behind the progress
 * window, installs the volume on the window thread, then closes the window and runs the caller's
 * completion. ShowSeriesWindow publishes the list, shows the window and runs a local event loop
 * until the window is destroyed. InspectDicomFolder scans a folder the same way before handing its
 * result to ShowSeriesWindow. loading_ turns away a second click and any close while a load runs.
 */
#include "dicom/ui/dicom_series_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QPushButton>

#include <memory>

#include "dicom/dicom_volume.h"
#include "dicom/series_list.h"
#include "platform/message_box.h"
#include "shell/ui/progress_window.h"

namespace dicom {

DicomSeriesWindow::DicomSeriesWindow(SeriesLoaded loaded, QWidget* parent)
    : QWidget(parent, Qt::Window), series_(SeriesList()), loaded_(std::move(loaded)) {
    setObjectName("DicomSeriesWnd");
    setWindowTitle("Select DICOM Series");
    setGeometry(200, 200, 600, 480);
    for (size_t i = 0; i < series_.size(); ++i) {
        const int commandId = FirstSeriesCommand + int(i);
        auto* button = new QPushButton(QString::fromStdString(SeriesLabel(series_[i])), this);
        button->setObjectName(QString("SeriesButton%1").arg(commandId));
        button->setProperty("controlId", commandId);
        // Buttons are stacked 40 pixels apart, so the third one starts at y = 90.
        button->setGeometry(20, 10 + 40 * int(i), 440, 30);
        connect(button, &QPushButton::clicked, this, [this, commandId] { OnSeriesCommand(commandId); });
    }
}

void DicomSeriesWindow::OnSeriesCommand(int commandId) {
    const int index = SeriesIndexOfCommand(commandId, series_.size());
    if (index < 0 || loading_) return;
    loading_ = true;
    // The file list is copied, so the worker never reads the window's own list.
    const std::vector<std::string> files = series_[size_t(index)].files;
    // The worker only assembles the volume; it is installed here on the window thread when the job
    // has ended, so no open viewer ever paints a volume that is being replaced.
    auto volumeData = std::make_shared<volume::VolumeData>();
    // The worker lambda holds its own references to the volume and the result flag, which it
    // writes.
    auto loaded = std::make_shared<bool>(false);
    bool ended = false, succeeded = false;
    shell::RunWithProgress(
        "  Loading DICOM...",
        [files, volumeData, loaded](platform::ProgressSink& sink) {
            *loaded = AssembleDicomVolume(files, *volumeData, platform::CountingProgress(sink));
        },
        [&](const shell::JobOutcome& outcome) {
            ended = true;
            // Success needs both a job that did not fail and an assembly that returned true.
            succeeded = !outcome.failed && *loaded;
            if (succeeded) InstallDicomVolume(std::move(*volumeData));
        });
    // Cleared before the error message or close(), so closeEvent accepts the close that follows.
    loading_ = false;
    if (!ended) return;  // the application is quitting
    if (!succeeded) {
        platform::ShowMessage(this, "Failed to load DICOM series.", "Error", platform::MessageIcon::Error);
        return;
    }
    // The window may be deleted by close(); the completion is kept beyond it.
    const SeriesLoaded whenLoaded = loaded_;
    close();
    if (whenLoaded) whenLoaded();
}

void DicomSeriesWindow::closeEvent(QCloseEvent* event) {
    // The running load's completion still belongs to this window.
    if (loading_) event->ignore();
    else event->accept();
}

void ShowSeriesWindow(const std::vector<DicomSeries>& series, SeriesLoaded loaded) {
    SeriesList() = series;
    QPointer<DicomSeriesWindow> window = new DicomSeriesWindow(std::move(loaded));
    // Deleting on close makes close() destroy the window, and that destruction quits the loop
    // below.
    window->setAttribute(Qt::WA_DeleteOnClose);
    QEventLoop loop;
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->show();
    // The guard skips exec when the window is already gone, since its destroyed signal could no
    // longer end the loop.
    if (window) loop.exec();
}

void InspectDicomFolder(const std::string& folder, SeriesLoaded loaded) {
    auto found = std::make_shared<std::vector<DicomSeries>>();
    bool ended = false;
    shell::RunWithProgress(
        "Analyzing...", [folder, found](platform::ProgressSink& sink) { ScanDicomFolder(folder, *found, platform::CountingProgress(sink)); },
        [&](const shell::JobOutcome& outcome) {
            // A failed scan shows an empty window rather than a partial list.
            if (outcome.failed) found->clear();
            ended = true;
        });
    // When the job has not ended, the application is quitting, so no window is shown.
    if (ended) ShowSeriesWindow(*found, std::move(loaded));
}

}  // namespace dicom
