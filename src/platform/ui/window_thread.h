#pragma once
// Windows belong to the thread that made them. Hooks that background jobs may call (the title,
// the viewer's repaint) hand their window work over with this.

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

namespace platform {

// Runs `work` at once on `receiver`'s own thread; from any other thread it is queued there, in
// call order, and dropped should the receiver be gone before it runs.
template <typename Work>
void RunOnThreadOf(QObject* receiver, Work work) {
    if (QThread::currentThread() == receiver->thread()) work();
    else QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
}

// Runs `work` on `receiver`'s own thread and returns once it has run: at once on that thread,
// from any other thread by waiting for it (which must not be blocked meanwhile).
template <typename Work>
void RunOnThreadOfAndWait(QObject* receiver, const Work& work) {
    if (QThread::currentThread() == receiver->thread()) work();
    else QMetaObject::invokeMethod(receiver, [&] { work(); }, Qt::BlockingQueuedConnection);
}

}  // namespace platform
