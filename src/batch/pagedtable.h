#pragma once

#include <QIODevice>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A file without a name in the temporary folder, open for reading and writing; null where none can be made.
std::unique_ptr<QIODevice> openNamelessDevice(QIODevice::OpenMode mode = {});

// Writes all of `data`; false with the device's reason when it cannot.
bool writeWhole(QIODevice& device, const char* data, qint64 size);

// A hash set of small entries of one size that keeps at most a budget of itself in memory and the rest in a file
// without a name, so that what a run remembers of every file stays flat however many files it holds. Entries live in
// pages found by the top bits of their hash through a directory that doubles (extendible hashing): growing splits
// one page at a time and never reads the whole table again. The pages least recently used leave memory first.
// Not thread-safe.
class PagedTable {
public:
    static constexpr std::size_t pageBytes = 4096;

    // `hashOf` gives an entry's hash back from the entry; a page splits by those bits from the top, up to `hashBits`.
    // `whatFailed` begins the message of a Failure when the file of pages cannot be written or read back.
    PagedTable(std::size_t entrySize, int hashBits, std::function<std::uint64_t(const std::uint8_t*)> hashOf,
               std::size_t budget, QString whatFailed);
    ~PagedTable();
    PagedTable(const PagedTable&) = delete;
    PagedTable& operator=(const PagedTable&) = delete;

    // The first entry of `hash`'s page that `match` takes, writable until the next call (then call changed() after
    // writing it), or null. `match` may read other files; the table is left as it was.
    template <class Match> std::uint8_t* find(std::uint64_t hash, Match&& match) {
        // Inline: a page holds hundreds of entries, and most lookups look at every one.
        std::uint32_t count = 0;
        std::int32_t frame = -1;
        std::uint8_t* entry = entriesOf(hash, &count, &frame);
        for (std::uint32_t i = 0; i < count; ++i, entry += m_entrySize) {
            if (match(static_cast<const std::uint8_t*>(entry))) {
                m_lastFound = frame;
                return entry;
            }
        }
        return nullptr;
    }
    // The entry that find() gave was written.
    void changed();
    void insert(std::uint64_t hash, const std::uint8_t* entry);

    std::size_t size() const { return m_size; }
    // Pages in memory now, for tests and benchmarks.
    std::size_t pagesInMemory() const;

private:
    struct Frame;
    std::uint8_t* entriesOf(std::uint64_t hash, std::uint32_t* count, std::int32_t* frame);
    Frame& load(std::uint32_t page);
    Frame& newPage(std::uint32_t depth);
    Frame& freeFrame();
    void split(std::uint32_t page, std::uint64_t hash);
    std::size_t directoryIndex(std::uint64_t hash) const;
    [[noreturn]] void fail() const;

    std::size_t m_entrySize;
    std::size_t m_capacity; // entries a page holds
    int m_hashBits;
    std::function<std::uint64_t(const std::uint8_t*)> m_hashOf;
    std::size_t m_maxFrames;
    QString m_whatFailed;
    std::vector<std::uint32_t> m_directory; // page of each run of hash prefixes
    int m_depth = 0;                        // log2 of the directory's size
    std::vector<std::int32_t> m_frameOf;    // by page: its frame, or -1 while only in the file
    std::vector<Frame> m_frames;
    std::size_t m_hand = 0; // where the search for a frame to free goes on
    std::int32_t m_lastFound = -1;
    std::int32_t m_pinned = -1;        // the frame a split reads from
    std::unique_ptr<QIODevice> m_file; // opened when the first page leaves memory
    bool m_fileRefused = false;        // no file could be made, or it is full: every page from then on stays in memory
    std::size_t m_size = 0;
};
