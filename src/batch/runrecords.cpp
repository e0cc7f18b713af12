#include "batch/runrecords.h"

#include "common/failure.h"
#include "files/temporaries.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <QHashFunctions>

#include <algorithm>

void SourceIdentities::seal() {
    std::sort(m_files.begin(), m_files.end());
    m_files.erase(std::unique(m_files.begin(), m_files.end()), m_files.end());
}

bool SourceIdentities::contains(std::uint64_t device, std::uint64_t inode) const {
    return std::binary_search(m_files.cbegin(), m_files.cend(), std::pair{device, inode});
}

namespace {

std::uint64_t hashOf(const QString& key) {
    // Spread over 64 bits whatever width qHash has on the platform.
    std::uint64_t hash = std::uint64_t(qHash(key, 0x9E3779B9u)) * 0x9E3779B97F4A7C15ull;
    hash ^= std::uint64_t(qHash(key, 0x85EBCA6Bu)) + (hash >> 29);
    return hash * 0xBF58476D1CE4E5B9ull;
}

// A slot: the record's offset + 1 in the low bits, the top bits of the key's hash above them. The table is indexed by
// the top bits of the hash, so it can grow without reading a record again.
constexpr int offsetBits = 36; // records of 64 GiB
constexpr int hashBits = 64 - offsetBits;
constexpr std::uint64_t offsetMask = (std::uint64_t(1) << offsetBits) - 1;

std::uint64_t topBits(std::uint64_t hash) {
    return hash >> offsetBits;
}

} // namespace

// One record as it is kept: the lengths of the key and the source path in UTF-16 units, the source's identity, then
// both texts as QString holds them, so that any name comes back exactly.
struct WrittenOutputs::Record {
    std::uint32_t keyLength = 0;
    std::uint32_t pathLength = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

WrittenOutputs::WrittenOutputs() = default;
WrittenOutputs::~WrittenOutputs() = default;

std::optional<std::size_t> WrittenOutputs::slotOf(const QString& outputKey, std::uint64_t hash, Record* found) const {
    if (m_slots.empty())
        return std::nullopt;
    const std::size_t mask = m_slots.size() - 1;
    const std::uint64_t top = topBits(hash);
    for (std::size_t slot = std::size_t(top >> (hashBits - m_bits));; slot = (slot + 1) & mask) {
        const std::uint64_t entry = m_slots[slot];
        if (entry == 0)
            return slot;
        if (entry >> offsetBits != top)
            continue;
        // The bits match: the record says whether the key does.
        const qint64 offset = qint64(entry & offsetMask) - 1;
        Record record;
        QString key;
        m_atEnd = false;
        if (!m_records->seek(offset) ||
            m_records->read(reinterpret_cast<char*>(&record), sizeof record) != qint64(sizeof record))
            throw Failure(
                QStringLiteral("could not read back the outputs of this run: %1").arg(m_records->errorString()));
        key.resize(qsizetype(record.keyLength));
        const qint64 keyBytes = qint64(record.keyLength) * 2;
        if (m_records->read(reinterpret_cast<char*>(key.data()), keyBytes) != keyBytes)
            throw Failure(
                QStringLiteral("could not read back the outputs of this run: %1").arg(m_records->errorString()));
        if (key != outputKey)
            continue;
        if (found)
            *found = record;
        return slot;
    }
}

void WrittenOutputs::grow() {
    if (m_bits == hashBits)
        throw Failure(QStringLiteral("too many files for one run"));
    m_bits = m_bits == 0 ? 10 : m_bits + 1;
    std::vector<std::uint64_t> table(std::size_t(1) << m_bits, 0);
    const std::size_t mask = table.size() - 1;
    for (const std::uint64_t entry : m_slots) {
        if (entry == 0)
            continue;
        std::size_t slot = std::size_t((entry >> offsetBits) >> (hashBits - m_bits));
        while (table[slot] != 0)
            slot = (slot + 1) & mask;
        table[slot] = entry;
    }
    m_slots = std::move(table);
}

std::optional<WrittenOutputs::Earlier> WrittenOutputs::find(const QString& outputKey) const {
    const std::lock_guard lock(m_mutex);
    Record record;
    record.keyLength = std::uint32_t(-1);
    const std::optional<std::size_t> slot = slotOf(outputKey, hashOf(outputKey), &record);
    if (!slot || record.keyLength == std::uint32_t(-1))
        return std::nullopt;
    Earlier earlier{QString(qsizetype(record.pathLength), Qt::Uninitialized), record.device, record.inode};
    const qint64 pathBytes = qint64(record.pathLength) * 2;
    if (m_records->read(reinterpret_cast<char*>(earlier.sourcePath.data()), pathBytes) != pathBytes)
        throw Failure(QStringLiteral("could not read back the outputs of this run: %1").arg(m_records->errorString()));
    return earlier;
}

void WrittenOutputs::record(const QString& outputKey, const QString& sourcePath, std::uint64_t device,
                            std::uint64_t inode) {
    const std::lock_guard lock(m_mutex);
    if (!m_records) {
        // Kept out of memory where a file without a name can be made; in memory where it cannot.
        try {
            const int fd = openNamelessFile(QDir::tempPath(), QStringLiteral("could not keep the outputs of the run"));
            auto file = std::make_unique<QFile>();
            if (file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle))
                m_records = std::move(file);
            else
                closeNamelessFile(fd);
        } catch (const Failure&) {
        }
        if (!m_records) {
            m_records = std::make_unique<QBuffer>();
            m_records->open(QIODevice::ReadWrite);
        }
    }
    if ((m_count + 1) * 4 > m_slots.size() * 3)
        grow();
    const std::uint64_t hash = hashOf(outputKey);
    Record earlier;
    earlier.keyLength = std::uint32_t(-1);
    const std::size_t slot = *slotOf(outputKey, hash, &earlier);
    const Record record{std::uint32_t(outputKey.size()), std::uint32_t(sourcePath.size()), device, inode};
    const auto failed = [&] {
        return Failure(QStringLiteral("could not keep the outputs of this run: %1").arg(m_records->errorString()));
    };
    if (!m_atEnd && !m_records->seek(m_end))
        throw failed();
    m_atEnd = true;
    const qint64 at = m_end;
    for (const auto& [data, size] :
         {std::pair{reinterpret_cast<const char*>(&record), qint64(sizeof record)},
          std::pair{reinterpret_cast<const char*>(outputKey.utf16()), qint64(outputKey.size()) * 2},
          std::pair{reinterpret_cast<const char*>(sourcePath.utf16()), qint64(sourcePath.size()) * 2}}) {
        if (m_records->write(data, size) != size)
            throw failed();
        m_end += size;
    }
    if (std::uint64_t(at) + 1 > offsetMask)
        throw Failure(QStringLiteral("too many files for one run"));
    // The same output written again: the latest source is the one to name.
    if (m_slots[slot] == 0)
        ++m_count;
    m_slots[slot] = (topBits(hash) << offsetBits) | (std::uint64_t(at) + 1);
}
