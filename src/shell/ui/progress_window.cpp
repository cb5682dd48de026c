#include "shell/ui/progress_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>

namespace shell {
namespace {

class ProgressWindow : public QWidget {
public:
    explicit ProgressWindow(const QString& title) {
        setObjectName("ProgressWindow");
        setWindowTitle(title);
        setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
        // Input to the other windows waits while a job may be changing the volume or the mask;
        // their timers still fire, so the viewer's paint checks VolumeChangeMutex itself.
        setWindowModality(Qt::ApplicationModal);
        setGeometry(400, 300, 300, 120);
        bar = new QProgressBar(this);
        bar->setObjectName("ProgressBar");
        bar->setGeometry(20, 30, 260, 20);
        bar->setRange(0, 100);
        bar->setValue(0);
        label = new QLabel("Initializing...", this);
        label->setObjectName("ProgressStatus");
        label->setGeometry(20, 60, 260, 20);
    }
    QProgressBar* bar;
    QLabel* label;
    bool jobEnded = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!jobEnded) event->ignore();
    }
};

// Forwards the worker's reports to the window thread as queued calls.
class WindowProgressSink : public platform::ProgressSink {
public:
    WindowProgressSink(QProgressBar* bar, QLabel* label) : bar_(bar), label_(label) {}
    void SetBar(int position) override {
        QPointer<QProgressBar> bar = bar_;
        QMetaObject::invokeMethod(bar_, [bar, position] { if (bar) bar->setValue(position); }, Qt::QueuedConnection);
    }
    void SetStatus(const std::string& text) override {
        QPointer<QLabel> label = label_;
        const QString qtext = QString::fromStdString(text);
        QMetaObject::invokeMethod(label_, [label, qtext] { if (label) label->setText(qtext); }, Qt::QueuedConnection);
    }

private:
    QProgressBar* bar_;
    QLabel* label_;
};

}  // namespace

void RunWithProgress(const std::string& title, ProgressJob job, ProgressDone done) {
    auto window = std::make_unique<ProgressWindow>(QString::fromStdString(title));
    window->show();
    window->repaint();

    struct Shared {
        JobOutcome outcome;
        std::atomic<bool> finished{false};
    };
    auto shared = std::make_shared<Shared>();
    auto sink = std::make_shared<WindowProgressSink>(window->bar, window->label);
    QEventLoop loop;
    QPointer<QEventLoop> loopRef = &loop;
    QPointer<ProgressWindow> target = window.get();

    std::thread worker([job = std::move(job), shared, sink, target, loopRef]() mutable {
        shared->outcome = RunGuarded(job, *sink);
        // Delivered through the application object, which outlives the window and the loop; the
        // guarded pointers are only read on the window thread, which owns both.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [shared, target, loopRef] {
            shared->finished = true;
            if (target) target->jobEnded = true;
            if (loopRef) loopRef->quit();
        }, Qt::QueuedConnection);
    });
    worker.detach();

    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    loop.exec();
    window.reset();
    if (shared->finished && done) done(shared->outcome);
}

}  // namespace shell
