#include "batch/pagedtable.h"

#include "common/failure.h"
#include "files/temporaries.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// A page: how many entries it holds and how many top bits of the hash all of them share, then the entries.
struct PageHeader {
    std::uint32_t count = 0;
    std::uint32_t depth = 0;
};

} // namespace

std::unique_ptr<QIODevice> openNamelessDevice(QIODevice::OpenMode mode) {
    try {
        const int fd = openNamelessFile(QDir::tempPath(), QString());
        auto file = std::make_unique<QFile>();
        if (file->open(fd, QIODevice::ReadWrite | mode, QFileDevice::AutoCloseHandle))
            return file;
        closeNamelessFile(fd);
    } catch (const Failure&) {
    }
    return nullptr;
}

bool writeWhole(QIODevice& device, const char* data, qint64 size) {
    // A full drive first takes part of a write, and tells why only when asked for the rest.
    for (qint64 done = 0; done < size;) {
        const qint64 wrote = device.write(data + done, size - done);
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

struct PagedTable::Frame {
    std::uint32_t page = 0;
    bool dirty = false; // not yet in the file as it is here
    bool used = false;  // looked at since the hand last passed
    std::unique_ptr<std::uint8_t[]> data;

    PageHeader& header() { return *reinterpret_cast<PageHeader*>(data.get()); }
    std::uint8_t* entries() { return data.get() + sizeof(PageHeader); }
};

PagedTable::PagedTable(std::size_t entrySize, int hashBits, std::function<std::uint64_t(const std::uint8_t*)> hashOf,
                       std::size_t budget, QString whatFailed)
    : m_entrySize(entrySize), m_capacity((pageBytes - sizeof(PageHeader)) / entrySize), m_hashBits(hashBits),
      m_hashOf(std::move(hashOf)), m_maxFrames(std::max<std::size_t>(budget / pageBytes, 2)),
      m_whatFailed(std::move(whatFailed)) {
    newPage(0);
    m_directory.push_back(0);
}

PagedTable::~PagedTable() = default;

std::size_t PagedTable::pagesInMemory() const {
    return m_frames.size();
}

void PagedTable::fail() const {
    throw Failure(QStringLiteral("%1: %2").arg(m_whatFailed, m_file ? m_file->errorString() : QString()));
}

std::size_t PagedTable::directoryIndex(std::uint64_t hash) const {
    return m_depth == 0 ? 0 : std::size_t(hash >> (64 - m_depth));
}

// A frame for a page to come into: a new one while the budget allows, else the least recently used that may go, its
// page written to the file first when it changed there.
PagedTable::Frame& PagedTable::freeFrame() {
    if (m_frames.size() < m_maxFrames || m_fileRefused) {
        m_frames.push_back({0, false, false, std::make_unique_for_overwrite<std::uint8_t[]>(pageBytes)});
        return m_frames.back();
    }
    if (!m_file) {
        // Whole pages at random places: a buffer would only read more than asked.
        m_file = openNamelessDevice(QIODevice::Unbuffered);
        if (!m_file) {
            // Where no such file can be made, memory is all there is.
            m_fileRefused = true;
            return freeFrame();
        }
    }
    for (;; m_hand = (m_hand + 1) % m_frames.size()) {
        Frame& frame = m_frames[m_hand];
        if (std::int32_t(m_hand) == m_pinned)
            continue;
        if (frame.used) {
            frame.used = false;
            continue;
        }
        if (frame.dirty) {
            if (!m_file->seek(qint64(frame.page) * qint64(pageBytes)) ||
                !writeWhole(*m_file, reinterpret_cast<const char*>(frame.data.get()), qint64(pageBytes))) {
                // A full temporary folder: what is in the file can still be read back, and the rest stays here.
                m_fileRefused = true;
                return freeFrame();
            }
            frame.dirty = false;
        }
        m_frameOf[frame.page] = -1;
        if (std::int32_t(m_hand) == m_lastFound)
            m_lastFound = -1;
        m_hand = (m_hand + 1) % m_frames.size();
        return frame;
    }
}

PagedTable::Frame& PagedTable::load(std::uint32_t page) {
    if (const std::int32_t at = m_frameOf[page]; at >= 0) {
        m_frames[std::size_t(at)].used = true;
        return m_frames[std::size_t(at)];
    }
    Frame& frame = freeFrame();
    if (!m_file->seek(qint64(page) * qint64(pageBytes)) ||
        m_file->read(reinterpret_cast<char*>(frame.data.get()), pageBytes) != qint64(pageBytes))
        fail();
    frame.page = page;
    frame.dirty = false;
    frame.used = true;
    m_frameOf[page] = std::int32_t(&frame - m_frames.data());
    return frame;
}

PagedTable::Frame& PagedTable::newPage(std::uint32_t depth) {
    const auto page = std::uint32_t(m_frameOf.size());
    m_frameOf.push_back(-1);
    Frame& frame = freeFrame();
    frame.page = page;
    frame.dirty = true;
    frame.used = true;
    frame.header() = {0, depth};
    m_frameOf[page] = std::int32_t(&frame - m_frames.data());
    return frame;
}

// The entries of `hash`'s page, brought into memory, and their number.
std::uint8_t* PagedTable::entriesOf(std::uint64_t hash, std::uint32_t* count, std::int32_t* frame) {
    Frame& page = load(m_directory[directoryIndex(hash)]);
    *count = page.header().count;
    *frame = std::int32_t(&page - m_frames.data());
    return page.entries();
}

void PagedTable::changed() {
    if (m_lastFound >= 0)
        m_frames[std::size_t(m_lastFound)].dirty = true;
}

void PagedTable::insert(std::uint64_t hash, const std::uint8_t* entry) {
    for (;;) {
        const std::uint32_t page = m_directory[directoryIndex(hash)];
        Frame& frame = load(page);
        PageHeader& header = frame.header();
        if (header.count < m_capacity) {
            std::memcpy(frame.entries() + header.count * m_entrySize, entry, m_entrySize);
            ++header.count;
            frame.dirty = true;
            ++m_size;
            return;
        }
        split(page, hash);
    }
}

// Moves the entries of a full page whose next bit of the hash is set to a new page, doubling the directory when the
// page's prefix is as long as the directory's.
void PagedTable::split(std::uint32_t page, std::uint64_t hash) {
    const std::uint32_t depth = load(page).header().depth;
    if (int(depth) >= m_hashBits)
        throw Failure(QStringLiteral("too many files for one run"));
    if (int(depth) == m_depth) {
        std::vector<std::uint32_t> doubled(m_directory.size() * 2);
        for (std::size_t i = 0; i < doubled.size(); ++i)
            doubled[i] = m_directory[i / 2];
        m_directory = std::move(doubled);
        ++m_depth;
    }
    m_pinned = m_frameOf[page];
    Frame& upper = newPage(depth + 1);
    Frame& lower = m_frames[std::size_t(m_pinned)];
    m_pinned = -1;
    lower.header().depth = depth + 1;
    std::uint32_t kept = 0;
    std::uint8_t* const entries = lower.entries();
    for (std::uint32_t i = 0; i < lower.header().count; ++i) {
        const std::uint8_t* entry = entries + i * m_entrySize;
        if (m_hashOf(entry) >> (63 - depth) & 1) {
            std::memcpy(upper.entries() + upper.header().count++ * m_entrySize, entry, m_entrySize);
        } else {
            std::memmove(entries + kept * m_entrySize, entry, m_entrySize);
            ++kept;
        }
    }
    lower.header().count = kept;
    lower.dirty = true;
    m_lastFound = -1;
    // The directory's entries for the page's prefix are one run; its upper half now names the new page.
    const std::size_t run = std::size_t(1) << (m_depth - int(depth));
    const std::size_t first = directoryIndex(hash) & ~(run - 1);
    std::fill(m_directory.begin() + std::ptrdiff_t(first + run / 2), m_directory.begin() + std::ptrdiff_t(first + run),
              upper.page);
}
