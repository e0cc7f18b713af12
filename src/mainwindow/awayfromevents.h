#pragma once

#include <QEventLoop>

#include <system_error>
#include <thread>

// Runs `work` on a thread of its own and returns once it has ended, answering this thread's events meanwhile: work
// over every listed file takes seconds with a few hundred thousand of them, and the window must not freeze for it.
// `work` must not throw, nor touch widgets.
template <class Work> void awayFromEvents(Work&& work) {
    QEventLoop loop;
    std::thread worker;
    try {
        worker = std::thread([&] {
            work();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the work is done all the same, the window waiting for it.
        work();
        return;
    }
    loop.exec();
    worker.join();
}
