#include "mainwindow/batchcontroller.h"

#include "common/failure.h"

#include <system_error>

BatchController::~BatchController() {
    m_stop = true;
    hold(false);
    join();
}

void BatchController::join() {
    if (m_coordinator.joinable())
        m_coordinator.join();
}

void BatchController::hold(bool held) {
    m_pause = held;
    if (!held)
        m_pause.notify_all();
}

void BatchController::start(std::vector<BatchJob> jobs, BatchRequest request) {
    join(); // the last run's thread has handed over everything by now
    m_stop = false;
    m_pause = false;
    m_jobs = std::move(jobs);
    request.stop = &m_stop;
    request.pause = &m_pause;
    auto coordinate = [this, request = std::move(request)] {
        // Results are posted, not sent: the window takes them in its own time, in the order they were posted.
        const auto finished = [this](std::size_t index, BatchResult& result) {
            QMetaObject::invokeMethod(
                this, [this, index, result = std::move(result)] { emit fileFinished(index, result); },
                Qt::QueuedConnection);
        };
        QString failure;
        try {
            RunBatch(m_jobs, request, finished);
        } catch (const Failure& error) {
            failure = error.description();
        } catch (const std::exception& error) {
            failure = QString::fromLocal8Bit(error.what());
        }
        QMetaObject::invokeMethod(
            this, [this, failure] { emit runFinished(failure); }, Qt::QueuedConnection);
    };
    try {
        m_coordinator = std::thread(coordinate);
    } catch (const std::system_error&) {
        // Short of threads: the run is made on this one, its results handed over as usual once it returns.
        coordinate();
    }
}
