#pragma once

#include "batch/batchrun.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <thread>
#include <vector>

// Runs a batch away from the window's thread: it owns the run's threads and hands each file's result back to the
// window's thread in list order, as a signal, so the window's event loop never has to be turned from inside the run.
class BatchController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Stops the run, lets the files in hand finish and waits for its threads.
    ~BatchController() override;

    // Starts converting the jobs; `request.stop` and `request.pause` are the controller's own.
    void start(std::vector<BatchJob> jobs, BatchRequest request);

    // No further file starts; those in hand finish and the rest come back not started.
    void stop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }
    // While held, no further file starts; the files in hand finish.
    void hold(bool held);

signals:
    void fileFinished(std::size_t index, const BatchResult& result);
    // After the last file's result; `failure` is empty unless the run itself could not go on.
    void runFinished(const QString& failure);

private:
    void join();

    std::vector<BatchJob> m_jobs;
    std::thread m_coordinator;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_pause{false};
};
