#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A fast 64-bit hash of bytes that come in pieces of any size: the same bytes give the same value however they were
// cut. It tells whether a file's bytes are still those read; it is no defence against anyone crafting a collision.
class ContentHash {
public:
    void add(const std::uint8_t* data, std::size_t size) {
        m_total += size;
        if (m_held > 0) {
            const std::size_t taken = size < block - m_held ? size : block - m_held;
            std::memcpy(m_tail + m_held, data, taken);
            m_held += taken;
            data += taken;
            size -= taken;
            if (m_held < block)
                return;
            round(m_tail);
            m_held = 0;
        }
        for (; size >= block; data += block, size -= block)
            round(data);
        std::memcpy(m_tail, data, size);
        m_held = size;
    }

    std::uint64_t value() const {
        std::uint64_t h =
            rotate(m_lanes[0], 1) + rotate(m_lanes[1], 7) + rotate(m_lanes[2], 12) + rotate(m_lanes[3], 18);
        h ^= m_total * prime1;
        for (std::size_t k = 0; k < m_held; ++k)
            h = rotate(h ^ (m_tail[k] * prime5), 11) * prime1;
        h ^= h >> 33;
        h *= prime2;
        h ^= h >> 29;
        h *= prime3;
        return h ^ (h >> 32);
    }

private:
    static constexpr std::size_t block = 32;
    static constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ull;
    static constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4Full;
    static constexpr std::uint64_t prime3 = 0x165667B19E3779F9ull;
    static constexpr std::uint64_t prime5 = 0x27D4EB2F165667C5ull;

    static std::uint64_t rotate(std::uint64_t x, int by) { return (x << by) | (x >> (64 - by)); }
    void round(const std::uint8_t* data) {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            std::memcpy(&word, data + 8 * lane, 8);
            m_lanes[lane] = rotate(m_lanes[lane] + word * prime2, 31) * prime1;
        }
    }

    std::uint64_t m_lanes[4] = {prime1 + prime2, prime2, 0, 0 - prime1};
    std::uint64_t m_total = 0;
    std::uint8_t m_tail[block] = {};
    std::size_t m_held = 0;
};
