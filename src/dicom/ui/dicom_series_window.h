#pragma once
// "Select DICOM Series": one button per series of the last scan; a click loads that series behind
// the progress window.

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "dicom/dicom_series.h"

namespace dicom {

// Runs on the window thread after a series has been loaded and the series window has closed;
// the file browser passes one that closes it and shows the slice viewer.
using SeriesLoaded = std::function<void()>;

class DicomSeriesWindow : public QWidget {
    Q_OBJECT
public:
    // Lays out one button per entry of SeriesList() as it is now. The window keeps its own copy,
    // so it loads the series its buttons name even after a later scan replaced the list.
    explicit DicomSeriesWindow(SeriesLoaded loaded = {}, QWidget* parent = nullptr);
    // A button command: loads the entry when the command is valid; ignored while a load runs.
    void OnSeriesCommand(int commandId);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const std::vector<DicomSeries> series_;
    const SeriesLoaded loaded_;
    bool loading_ = false;
};

// Copies the list into SeriesList(), shows the window and returns once it has been closed.
void ShowSeriesWindow(const std::vector<DicomSeries>& series, SeriesLoaded loaded = {});

// Scans the folder behind the progress window ("Analyzing...") and then shows the series window
// with the result, also when nothing was found. Returns once the series window has been closed.
void InspectDicomFolder(const std::string& folder, SeriesLoaded loaded = {});

}  // namespace dicom
