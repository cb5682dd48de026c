/*
 * Tests shell::RunWithProgress, which runs a job while the calling thread shows a ProgressWindow
 * and keeps serving events, and calls done with a JobOutcome only after the window is gone.
 * RunWithProgress does not return until then, so checks run from timers inside its loop, and the
 * job waits on atomic flags that those timers raise. AwaitFlag's bound turns a missed step into a
 * failure instead of a hang.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "shell/ui/progress_window.h"

namespace {

// Only a visible window counts; returns null when none is up.
QWidget* FindProgressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "ProgressWindow" && w->isVisible()) return w;
    return nullptr;
}

// Polls on the window thread (inside the nested loop) until `ready` holds.
void WhenReady(std::function<bool()> ready, std::function<void()> action) {
    // Created on the heap and deleted later because it outlives this call; it is stopped before
    // the action so the action runs once.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, ready, action] {
        if (!ready()) return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start(5);
}

// Waits on a worker until `flag` is raised, or gives up after a generous bound so that a window
// thread that never raises it fails the test instead of hanging it.
void AwaitFlag(const std::atomic<bool>& flag) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!flag && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(RunWithProgressTest, WindowShowsJobProgressUntilDoneRuns) {
    std::atomic<bool> release{false};
    int barSeen = -1;
    QString titleSeen, statusSeen;
    QRect geometrySeen;
    bool closeRefused = false;
    // Checked once the window shows what the job reported (the reports are queued to it).
    WhenReady([] {
        QWidget* w = FindProgressWindow();
        // Waits for both queued reports to land, since the job's SetBar and SetStatus do not reach
        // the window at once.
        return w && w->findChild<QProgressBar*>()->value() == 40 && w->findChild<QLabel*>()->text() == "Reading";
    }, [&] {
        QWidget* w = FindProgressWindow();
        titleSeen = w->windowTitle();
        geometrySeen = w->geometry();
        barSeen = w->findChild<QProgressBar*>()->value();
        statusSeen = w->findChild<QLabel*>()->text();
        w->close();  // the user cannot close it while the job runs
        closeRefused = w->isVisible();
        // Lets the job end, so that done can run.
        release = true;
    });

    bool doneRan = false, windowGoneAtDone = false;
    shell::RunWithProgress("  Loading DICOM...",
        [&](platform::ProgressSink& progress) {
            progress.SetBar(40);
            progress.SetStatus("Reading");
            AwaitFlag(release);
        },
        [&](const shell::JobOutcome& outcome) {
            doneRan = true;
            // done runs only after the window has closed.
            windowGoneAtDone = FindProgressWindow() == nullptr;
            EXPECT_FALSE(outcome.failed);
        });

    EXPECT_TRUE(doneRan);
    EXPECT_TRUE(windowGoneAtDone);
    EXPECT_EQ(titleSeen, "  Loading DICOM...");
    EXPECT_EQ(geometrySeen, QRect(400, 300, 300, 120));
    EXPECT_EQ(barSeen, 40);
    EXPECT_EQ(statusSeen, "Reading");
    EXPECT_TRUE(closeRefused);
    EXPECT_EQ(FindProgressWindow(), nullptr);
}

TEST(RunWithProgressTest, InitialStateAndLayout) {
    std::atomic<bool> checked{false};
    QString status;
    int bar = -1;
    QRect barRect, labelRect;
    WhenReady([] { return FindProgressWindow() != nullptr; }, [&] {
        QWidget* w = FindProgressWindow();
        status = w->findChild<QLabel*>()->text();
        bar = w->findChild<QProgressBar*>()->value();
        barRect = w->findChild<QProgressBar*>()->geometry();
        labelRect = w->findChild<QLabel*>()->geometry();
        checked = true;
    });
    // done may be null. The job holds until the first look, so the window is seen in its starting
    // state.
    shell::RunWithProgress("Analyzing...", [&](platform::ProgressSink&) { AwaitFlag(checked); }, nullptr);
    EXPECT_EQ(status, "Initializing...");
    EXPECT_EQ(bar, 0);
    // Both are 260 wide, 20 in from each side of the 300-wide window, and 30 apart vertically.
    EXPECT_EQ(barRect, QRect(20, 30, 260, 20));
    EXPECT_EQ(labelRect, QRect(20, 60, 260, 20));
}

TEST(RunWithProgressTest, JobExceptionReachesDoneAsFailure) {
    shell::JobOutcome seen;
    bool doneRan = false;
    // The exception's message becomes error; a thrown non-exception value and a null job still
    // reach done as failures.
    shell::RunWithProgress("Uploading...", [](platform::ProgressSink&) { throw std::runtime_error("disk vanished"); },
                           [&](const shell::JobOutcome& o) {
                               seen = o;
                               doneRan = true;
                           });
    EXPECT_TRUE(doneRan);
    EXPECT_TRUE(seen.failed);
    EXPECT_EQ(seen.error, "disk vanished");

    shell::RunWithProgress("Uploading...", [](platform::ProgressSink&) { throw 42; },
                           [&](const shell::JobOutcome& o) { seen = o; });
    EXPECT_TRUE(seen.failed);

    shell::RunWithProgress("Uploading...", nullptr, [&](const shell::JobOutcome& o) { seen = o; });
    EXPECT_TRUE(seen.failed) << "an empty job is an error, not a hang";
}

TEST(RunWithProgressTest, WindowThreadKeepsDispatchingWhileJobRuns) {
    // The job ends only once the window thread has served its timer several times meanwhile.
    std::atomic<int> ticks{0};
    std::atomic<bool> enough{false};
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The timer belongs to this thread, so it ticks only while RunWithProgress serves events
        // here; the job waits for the fifth tick.
        if (++ticks >= 5) enough = true;
    });
    timer.start(10);
    shell::RunWithProgress("Downloading...", [&](platform::ProgressSink&) { AwaitFlag(enough); }, nullptr);
    EXPECT_TRUE(enough);
}

}  // namespace
