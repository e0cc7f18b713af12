#include "files/sourcefile.h"

#include <algorithm>
#include <vector>

void SourceFile::hashRead(const std::uint8_t* data, std::size_t size, std::int64_t from) {
    const std::int64_t to = from + std::int64_t(size);
    if (from > m_hashedTo || to <= m_hashedTo)
        return;
    m_hash.add(data + (m_hashedTo - from), std::size_t(to - m_hashedTo));
    m_hashedTo = to;
}

bool SourceFile::holdsWhatWasRead() const {
    ContentHash now;
    std::vector<std::uint8_t> piece(1 << 20);
    std::int64_t at = 0;
    while (const std::size_t got = readAt(at, piece.data(), piece.size())) {
        now.add(piece.data(), got);
        at += std::int64_t(got);
    }
    return at == m_hashedTo && now.value() == m_hash.value();
}

void SourceFile::changed() const {
    throw ReadFailure(QStringLiteral("\"%1\" changed while it was being converted; it was not written.").arg(m_path));
}

void SourceFile::checkUnchanged() {
    const std::optional<FileIdentity> now = identityNow();
    if (now && *now == m_identity)
        return;
    // A file saved over by rename kept its bytes but lost its name: what was read is no longer the file. The serial
    // is not compared: the handle is the file, and some drives give it another from one look to the next.
    if (!now || now->size != m_identity.size || m_hashedTo != m_identity.size || !stillNamed() || !holdsWhatWasRead())
        changed();
    // Only its times moved. The times it has after this second read are the ones a later look compares with.
    const std::optional<FileIdentity> after = identityNow();
    if (!after || after->size != m_identity.size)
        changed();
    m_identity = *after;
}
