#include "batch/runrecords.h"

#include "common/paths.h"

#include <QHashFunctions>

#include <algorithm>
#include <string>

void SourceIdentities::seal() {
    std::sort(m_files.begin(), m_files.end());
    m_files.erase(std::unique(m_files.begin(), m_files.end()), m_files.end());
    m_files.shrink_to_fit();
}

bool SourceIdentities::contains(std::uint64_t device, std::uint64_t inode) const {
    return std::binary_search(m_files.cbegin(), m_files.cend(), std::pair{device, inode});
}

namespace {

std::uint64_t hashOf(const QString& key) {
    // Spread over 64 bits whatever width qHash has on the platform.
    std::uint64_t hash = std::uint64_t(qHash(key, 0x9E3779B9u));
    hash ^= std::uint64_t(qHash(key, 0x85EBCA6Bu)) << 32;
    return hash;
}

// The key's folder and name, split at the last "/": a name has none.
std::pair<QStringView, QStringView> splitKey(const QString& key) {
    const qsizetype cut = key.lastIndexOf(u'/');
    return {QStringView(key).left(cut), QStringView(key).mid(cut + 1)};
}

} // namespace

QStringView WrittenOutputs::nameAt(std::uint64_t offset) const {
    const char16_t* start = m_names.data() + offset;
    return QStringView(start, qsizetype(std::char_traits<char16_t>::length(start)));
}

std::uint32_t WrittenOutputs::intern(const QString& text) {
    const auto known = m_internedIndex.constFind(text);
    if (known != m_internedIndex.cend())
        return *known;
    const auto number = std::uint32_t(m_interned.size());
    m_interned.push_back(text);
    m_internedIndex.insert(text, number);
    return number;
}

std::optional<std::size_t> WrittenOutputs::slotOf(const QString& outputKey, std::uint64_t hash) const {
    if (m_slots.empty())
        return std::nullopt;
    const auto [folder, name] = splitKey(outputKey);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = std::size_t(hash) & mask;; slot = (slot + 1) & mask) {
        if (m_slots[slot] == 0)
            return slot;
        const Entry& entry = m_entries[m_slots[slot] - 1];
        // The hash only narrows the search: equal keys are equal text.
        if (entry.hash == hash && m_interned[entry.outputFolder] == folder && nameAt(entry.names) == name)
            return slot;
    }
}

void WrittenOutputs::grow() {
    std::vector<std::uint32_t> table(std::max<std::size_t>(64, m_slots.size() * 2), 0);
    const std::size_t mask = table.size() - 1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        std::size_t slot = std::size_t(m_entries[i].hash) & mask;
        while (table[slot] != 0)
            slot = (slot + 1) & mask;
        table[slot] = std::uint32_t(i + 1);
    }
    m_slots = std::move(table);
}

std::optional<WrittenOutputs::Earlier> WrittenOutputs::find(const QString& outputKey) const {
    const std::lock_guard lock(m_mutex);
    const std::optional<std::size_t> slot = slotOf(outputKey, hashOf(outputKey));
    if (!slot || m_slots[*slot] == 0)
        return std::nullopt;
    const Entry& entry = m_entries[m_slots[*slot] - 1];
    const QStringView output = nameAt(entry.names);
    const QStringView source = nameAt(entry.names + std::size_t(output.size()) + 1);
    const QStringView key = nameAt(entry.names + std::size_t(output.size() + source.size()) + 2);
    return Earlier{m_interned[entry.sourceFolder] + (source.isEmpty() ? output : source).toString(), key.toString()};
}

void WrittenOutputs::record(const QString& outputKey, const QString& sourcePath, const QString& sourceKey) {
    const std::lock_guard lock(m_mutex);
    if ((m_entries.size() + 1) * 2 > m_slots.size())
        grow();
    const std::uint64_t hash = hashOf(outputKey);
    const std::size_t slot = *slotOf(outputKey, hash);
    const auto [folder, name] = splitKey(outputKey);
    const QString sourceName = FileNameOf(sourcePath);
    Entry entry{hash, intern(folder.toString()), intern(sourcePath.left(sourcePath.size() - sourceName.size())),
                std::uint64_t(m_names.size())};
    const auto append = [this](QStringView text) {
        m_names.insert(m_names.end(), text.utf16(), text.utf16() + text.size());
        m_names.push_back(0);
    };
    append(name);
    // Most sources carry their output's name: then the second name is empty.
    append(sourceName == name ? QStringView() : QStringView(sourceName));
    append(sourceKey);
    if (m_slots[slot] != 0) { // the same output written again: the latest source is the one to name
        m_entries[m_slots[slot] - 1] = entry;
        return;
    }
    m_entries.push_back(entry);
    m_slots[slot] = std::uint32_t(m_entries.size());
}

std::size_t WrittenOutputs::size() const {
    const std::lock_guard lock(m_mutex);
    return m_entries.size();
}
