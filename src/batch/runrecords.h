#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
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
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_files; // sorted by seal()
};

// The outputs written so far in a run, each with the source it came from, for the same-name rule. Shared by the run's
// threads.
class WrittenOutputs {
public:
    struct Earlier {
        QString sourcePath;
        QString sourceKey;
    };
    // `outputKey` as BatchOutputs::outputKey() makes it: the folder's identity key, "/", the name.
    std::optional<Earlier> find(const QString& outputKey) const;
    void record(const QString& outputKey, const QString& sourcePath, const QString& sourceKey);
    std::size_t size() const;

private:
    // Folders are few beside the names, so each is kept once and named by its number.
    struct Entry {
        std::uint64_t hash;
        std::uint32_t outputFolder;
        std::uint32_t sourceFolder;
        // Offset in m_names: the output's name, the source's own name ("" when the same) and its identity key, each
        // ending in NUL.
        std::uint64_t names;
    };
    std::uint32_t intern(const QString& text);
    QStringView nameAt(std::uint64_t offset) const;
    std::optional<std::size_t> slotOf(const QString& outputKey, std::uint64_t hash) const;
    void grow();

    mutable std::mutex m_mutex;
    QHash<QString, std::uint32_t> m_internedIndex;
    std::vector<QString> m_interned;
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_slots; // entry + 1, 0 when free; a power of two, never more than half full
    std::vector<char16_t> m_names; // as QString holds them: any name, exactly
};
