#pragma once

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// What a run must remember of every file it has seen, kept small: a run of millions of files holds tens of bytes a
// file here, not the paths. Both sets are exact; a hash only finds where to look.

// The files of a run by identity (device and inode): an output never replaces one of them.
class SourceIdentities {
public:
    void add(std::uint64_t device, std::uint64_t inode) { m_files.push_back({device, inode}); }
    // Once, after the last add().
    void seal();
    bool contains(std::uint64_t device, std::uint64_t inode) const;
    bool empty() const { return m_files.empty(); }

private:
    // Sorted by seal(). In blocks, so that growing never holds the list twice.
    std::deque<std::pair<std::uint64_t, std::uint64_t>> m_files;
};

// The outputs written so far in a run, each with the source it came from, for the same-name rule. Shared by the run's
// threads. In memory each output is one slot of 8 bytes: the top bits of its key's hash and where its record lies in a
// file without a name; the record (key, source path, source identity) is read back only when those bits match, and
// compared whole.
class WrittenOutputs {
public:
    WrittenOutputs();
    ~WrittenOutputs();
    WrittenOutputs(const WrittenOutputs&) = delete;
    WrittenOutputs& operator=(const WrittenOutputs&) = delete;

    struct Earlier {
        QString sourcePath;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    // `outputKey` as BatchOutputs::outputKey() makes it. Throws Failure when the records cannot be read back.
    std::optional<Earlier> find(const QString& outputKey) const;
    void record(const QString& outputKey, const QString& sourcePath, std::uint64_t device, std::uint64_t inode);

private:
    struct Record;
    std::optional<std::size_t> slotOf(const QString& outputKey, std::uint64_t hash, Record* found) const;
    void grow();

    mutable std::mutex m_mutex;
    std::vector<std::uint64_t> m_slots; // 0 when free; a power of two, at most three quarters full
    std::size_t m_count = 0;
    int m_bits = 0;                       // log2 of the table's size
    std::unique_ptr<QIODevice> m_records; // opened with the first record
    qint64 m_end = 0;
    mutable bool m_atEnd = true; // where the next record goes, as far as the device knows
};
