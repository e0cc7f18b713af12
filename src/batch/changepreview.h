#pragma once

#include "batch/changetagcase.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// One line the conversion would change, numbered from 1, before and after. A line too long to show whole is held
// from `from` on (code units from the line's start), a little before its first change; `cut` when it goes on after.
struct ChangedLine {
    qsizetype number = 0;
    QString before;
    QString after;
    qsizetype from = 0;
    bool cut = false;
};

// The changes the conversion of one file would make, found by the conversion's own walk on a thread of its own,
// nothing written: the first ones as soon as they are found, and a count of all of them as the walk goes on.
class ChangePreview {
public:
    struct Limits {
        qsizetype lines = 1000;      // changed lines held for showing; the rest are only counted
        qsizetype lineLength = 2000; // code units held of one line
    };

    ChangePreview(QString sourcePath, CaseMode mode, QString ansiCodePage, TagScope scope, Limits limits);
    ChangePreview(QString sourcePath, CaseMode mode, QString ansiCodePage, TagScope scope)
        : ChangePreview(std::move(sourcePath), mode, std::move(ansiCodePage), scope, Limits{}) {}
    // Stops the walk and waits for its thread.
    ~ChangePreview();
    ChangePreview(const ChangePreview&) = delete;
    ChangePreview& operator=(const ChangePreview&) = delete;

    void start();
    // Until the walk has ended.
    void wait();

    struct State {
        // A later byte can send the walk back to the start in another format: what an earlier walk found is void,
        // and this count moves on.
        int walk = 0;
        std::vector<ChangedLine> lines; // the held lines from the one asked for on
        qsizetype changed = 0;          // changed lines found so far
        qsizetype linesRead = 0;
        std::int64_t bytesRead = 0;
        std::int64_t size = 0;
        QString encoding; // "" for UTF-8
        // The two texts did not have equally many lines: the one held line is each text whole.
        bool whole = false;
        bool finished = false;
        bool notText = false;
        QString failure;
    };
    // What was found so far, with the held lines from `from` on.
    State state(std::size_t from = 0) const;

private:
    void run();
    void restart(const QString& encoding);
    void pair(const QString& before, const QString& after);
    ChangedLine held(qsizetype number, const QString& before, const QString& after) const;

    const QString m_sourcePath;
    const CaseMode m_mode;
    const QString m_ansiCodePage;
    const TagScope m_scope;
    const Limits m_limits;

    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_bytesRead{0};
    std::atomic<qsizetype> m_linesRead{0};
    mutable std::mutex m_mutex;
    State m_state; // without its lines
    std::vector<ChangedLine> m_lines;
    std::thread m_thread;
};
