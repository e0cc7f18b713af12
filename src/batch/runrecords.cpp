#include "batch/runrecords.h"

#include "common/failure.h"

#include <QBuffer>

#include <QHashFunctions>

#include <cstring>

namespace {

struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

std::uint64_t mixed(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t identityHash(const std::uint8_t* entry) {
    Identity file;
    std::memcpy(&file, entry, sizeof file);
    return mixed(file.inode ^ mixed(file.device));
}

} // namespace

SourceIdentities::SourceIdentities(std::size_t budget)
    : m_files(sizeof(Identity), 64, identityHash, budget, QStringLiteral("could not keep the files of this run")) {}

void SourceIdentities::add(std::uint64_t device, std::uint64_t inode) {
    const Identity file{device, inode};
    const auto* entry = reinterpret_cast<const std::uint8_t*>(&file);
    const std::lock_guard lock(m_mutex);
    if (m_broken)
        return;
    const std::uint64_t hash = identityHash(entry);
    try {
        // A file named twice is kept once: a page full of one file could never split.
        if (!m_files.find(hash, [&](const std::uint8_t* at) { return std::memcmp(at, entry, sizeof file) == 0; }))
            m_files.insert(hash, entry);
    } catch (const Failure& failure) {
        // Told by every lookup: no output may replace a file that might be a source.
        m_broken = failure.description();
    }
}

bool SourceIdentities::contains(std::uint64_t device, std::uint64_t inode) const {
    const Identity file{device, inode};
    const auto* entry = reinterpret_cast<const std::uint8_t*>(&file);
    const std::lock_guard lock(m_mutex);
    if (m_broken)
        throw Failure(*m_broken);
    return m_files.find(identityHash(entry),
                        [&](const std::uint8_t* at) { return std::memcmp(at, entry, sizeof file) == 0; }) != nullptr;
}

namespace {

std::uint64_t hashOf(const QString& key) {
    // Spread over 64 bits whatever width qHash has on the platform.
    std::uint64_t hash = std::uint64_t(qHash(key, 0x9E3779B9u)) * 0x9E3779B97F4A7C15ull;
    hash ^= std::uint64_t(qHash(key, 0x85EBCA6Bu)) + (hash >> 29);
    return hash * 0xBF58476D1CE4E5B9ull;
}

// A slot: the record's offset + 1 in the low bits, the top bits of the key's hash above them, which are all a page
// needs to split.
constexpr int offsetBits = 36; // records of 64 GiB
constexpr int hashBits = 64 - offsetBits;
constexpr std::uint64_t offsetMask = (std::uint64_t(1) << offsetBits) - 1;

std::uint64_t slotHash(const std::uint8_t* entry) {
    std::uint64_t slot = 0;
    std::memcpy(&slot, entry, sizeof slot);
    return slot & ~offsetMask;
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

WrittenOutputs::WrittenOutputs(std::size_t budget)
    : m_slots(sizeof(std::uint64_t), hashBits, slotHash, budget,
              QStringLiteral("could not keep the outputs of this run")) {}

WrittenOutputs::~WrittenOutputs() = default;

std::size_t WrittenOutputs::slotsInMemory() const {
    const std::lock_guard lock(m_mutex);
    return m_slots.pagesInMemory() * (PagedTable::pageBytes / sizeof(std::uint64_t));
}

// Where the record at `offset` lies: in the records' file, or past the end it had when it was full, in memory.
QIODevice& WrittenOutputs::recordsAt(qint64 offset, qint64* within) const {
    if (offset >= m_fileEnd) {
        *within = offset - m_fileEnd;
        return *m_tail;
    }
    *within = offset;
    return *m_records;
}

// The slot of `outputKey`, or null; with `found`, its record, and the device stands after the key.
std::uint8_t* WrittenOutputs::slotOf(const QString& outputKey, std::uint64_t hash, Record* found) const {
    if (!m_tail)
        return nullptr;
    const std::uint64_t top = hash & ~offsetMask;
    return m_slots.find(hash, [&](const std::uint8_t* entry) {
        std::uint64_t slot = 0;
        std::memcpy(&slot, entry, sizeof slot);
        if ((slot & ~offsetMask) != top)
            return false;
        // The bits match: the record says whether the key does.
        qint64 within = 0;
        QIODevice& device = recordsAt(qint64(slot & offsetMask) - 1, &within);
        Record record;
        QString key;
        const auto unread = [&] {
            return Failure(QStringLiteral("could not read back the outputs of this run: %1").arg(device.errorString()));
        };
        if (!device.seek(within) ||
            device.read(reinterpret_cast<char*>(&record), sizeof record) != qint64(sizeof record))
            throw unread();
        key.resize(qsizetype(record.keyLength));
        const qint64 keyBytes = qint64(record.keyLength) * 2;
        if (device.read(reinterpret_cast<char*>(key.data()), keyBytes) != keyBytes)
            throw unread();
        m_readFrom = &device;
        if (key != outputKey)
            return false;
        if (found)
            *found = record;
        return true;
    });
}

std::optional<WrittenOutputs::Earlier> WrittenOutputs::find(const QString& outputKey) const {
    const std::lock_guard lock(m_mutex);
    if (m_broken)
        throw Failure(*m_broken);
    Record record;
    if (!slotOf(outputKey, hashOf(outputKey), &record))
        return std::nullopt;
    Earlier earlier{QString(qsizetype(record.pathLength), Qt::Uninitialized), record.device, record.inode};
    const qint64 pathBytes = qint64(record.pathLength) * 2;
    if (m_readFrom->read(reinterpret_cast<char*>(earlier.sourcePath.data()), pathBytes) != pathBytes)
        throw Failure(QStringLiteral("could not read back the outputs of this run: %1").arg(m_readFrom->errorString()));
    return earlier;
}

void WrittenOutputs::record(const QString& outputKey, const QString& sourcePath, std::uint64_t device,
                            std::uint64_t inode) {
    const std::lock_guard lock(m_mutex);
    if (m_broken)
        throw Failure(*m_broken);
    try {
        recordLocked(outputKey, sourcePath, device, inode);
    } catch (const Failure& failure) {
        // Without this output's record a later file could replace it unseen: no later one is written.
        m_broken = failure.description();
        throw;
    }
}

void WrittenOutputs::recordLocked(const QString& outputKey, const QString& sourcePath, std::uint64_t device,
                                  std::uint64_t inode) {
    if (!m_tail) {
        // Kept out of memory where a file without a name can be made; in memory where it cannot.
        m_records = openNamelessDevice(QIODevice::Unbuffered);
        m_tail = std::make_unique<QBuffer>();
        m_tail->open(QIODevice::ReadWrite);
    }
    const std::uint64_t hash = hashOf(outputKey);
    std::uint8_t* const earlier = slotOf(outputKey, hash, nullptr);
    const Record record{std::uint32_t(outputKey.size()), std::uint32_t(sourcePath.size()), device, inode};
    QByteArray bytes;
    bytes.reserve(qsizetype(sizeof record) + (outputKey.size() + sourcePath.size()) * 2);
    bytes.append(reinterpret_cast<const char*>(&record), qsizetype(sizeof record));
    bytes.append(reinterpret_cast<const char*>(outputKey.utf16()), outputKey.size() * 2);
    bytes.append(reinterpret_cast<const char*>(sourcePath.utf16()), sourcePath.size() * 2);
    if (!m_tail->seek(m_tail->size()) || !writeWhole(*m_tail, bytes.constData(), bytes.size()))
        throw Failure(QStringLiteral("could not keep the outputs of this run: %1").arg(m_tail->errorString()));
    // The records go to their file a batch at a time. Where it is full, those written so far are read from it still
    // and the later ones stay in memory.
    constexpr qint64 batch = 64 * 1024;
    if (m_records && !m_fileFull && m_tail->size() >= batch) {
        const QByteArray& pending = m_tail->buffer();
        if (m_records->seek(m_fileEnd) && writeWhole(*m_records, pending.constData(), pending.size())) {
            m_fileEnd += pending.size();
            m_tail->buffer().clear();
            m_tail->seek(0);
        } else {
            m_fileFull = true;
        }
    }
    const qint64 at = m_end;
    m_end += bytes.size();
    if (std::uint64_t(at) + 1 > offsetMask)
        throw Failure(QStringLiteral("too many files for one run"));
    const std::uint64_t slot = (hash & ~offsetMask) | (std::uint64_t(at) + 1);
    // The same output written again: the latest source is the one to name.
    if (earlier) {
        std::memcpy(earlier, &slot, sizeof slot);
        m_slots.changed();
    } else {
        m_slots.insert(hash, reinterpret_cast<const std::uint8_t*>(&slot));
    }
}
