#pragma once

#include "batch/pagedtable.h"

#include <QBuffer>
#include <QIODevice>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

// What a run must remember of every file it has seen, kept small: a run of millions of files holds a few bytes a
// file here, not the paths, and past a budget those go to a file without a name, so that memory stays flat. Both sets
// are exact; a hash only finds where to look.

// Of each set, this much at most stays in memory.
inline constexpr std::size_t runRecordsBudget = std::size_t(16) << 20;

// The files of a run by identity (device and inode): an output never replaces one of them. Shared by the run's
// threads once filled.
class SourceIdentities {
public:
    explicit SourceIdentities(std::size_t budget = runRecordsBudget);
    void add(std::uint64_t device, std::uint64_t inode);
    // Throws Failure when a file could not be kept: then no answer is sure.
    bool contains(std::uint64_t device, std::uint64_t inode) const;
    bool empty() const { return m_files.size() == 0 && !m_broken; }

private:
    mutable std::mutex m_mutex;
    mutable PagedTable m_files;
    std::optional<QString> m_broken; // why a file could not be kept
};

// The outputs written so far in a run, each with the source it came from, for the same-name rule. Shared by the run's
// threads. Each output is one slot of 8 bytes: the top bits of its key's hash and where its record lies in a file
// without a name; the record (key, source path, source identity) is read back only when those bits match, and
// compared whole.
class WrittenOutputs {
public:
    explicit WrittenOutputs(std::size_t budget = runRecordsBudget);
    ~WrittenOutputs();
    WrittenOutputs(const WrittenOutputs&) = delete;
    WrittenOutputs& operator=(const WrittenOutputs&) = delete;

    struct Earlier {
        QString sourcePath;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    // `outputKey` as BatchOutputs::outputKey() makes it. Throws Failure when the records cannot be read back or one
    // could not be kept, and from then on.
    std::optional<Earlier> find(const QString& outputKey) const;
    void record(const QString& outputKey, const QString& sourcePath, std::uint64_t device, std::uint64_t inode);

    // Slots in memory now, for tests and benchmarks.
    std::size_t slotsInMemory() const;

private:
    struct Record;
    std::uint8_t* slotOf(const QString& outputKey, std::uint64_t hash, Record* found) const;
    QIODevice& recordsAt(qint64 offset, qint64* within) const;
    void recordLocked(const QString& outputKey, const QString& sourcePath, std::uint64_t device, std::uint64_t inode);

    mutable std::mutex m_mutex;
    mutable PagedTable m_slots;
    std::unique_ptr<QIODevice> m_records; // opened with the first record; none where it cannot be
    bool m_fileFull = false;              // the file took no more: the records past m_fileEnd stay in memory
    std::optional<QString> m_broken;      // why a record could not be kept
    std::unique_ptr<QBuffer> m_tail;      // the records after m_fileEnd, in memory
    qint64 m_fileEnd = 0;
    qint64 m_end = 0;
    mutable QIODevice* m_readFrom = nullptr; // where the record slotOf() found lies
};
