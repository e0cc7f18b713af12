#pragma once

#include <QProcess>

#include <csignal>

#include <sys/types.h>

// Sends `signal` to the program `process` runs, and to nothing else: once the child has ended its process id reads 0,
// and kill(0, ...) would signal this test's whole process group, its runner included. False when it had ended.
inline bool signalChild(QProcess& process, int signal) {
    const qint64 pid = process.processId();
    if (process.state() != QProcess::Running || pid <= 0)
        return false;
    return ::kill(pid_t(pid), signal) == 0;
}
