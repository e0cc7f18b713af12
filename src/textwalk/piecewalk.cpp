#include "textwalk/piecewalk.h"

#include "textwalk/nameswalk.h"
#include "textwalk/walkpool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Where a piece of `size` bytes may end so that no character spans the cut (the byte after it is not yet read).
std::size_t cutAtCharacter(const std::uint8_t* bytes, std::size_t size, TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::SingleByte:
        return size;
    case TextEncoding::Utf8:
        for (std::size_t lead = size; lead > 0 && size - lead < 3;) {
            const std::uint8_t b = bytes[--lead];
            if ((b & 0xC0) == 0x80)
                continue;
            // A lead whose character may go on in the next piece starts that piece. Four continuation bytes in a row
            // belong to no character, so a cut after them splits none.
            const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            return lead + length > size ? lead : size;
        }
        return size;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        // An odd count of bytes comes only at the end of the file, where no unit follows.
        if (size < 2 || size % 2 != 0)
            return size;
        const std::uint8_t high = bytes[size - (encoding == TextEncoding::Utf16LE ? 1 : 2)];
        // A high surrogate's partner may open the next piece.
        return high >= 0xD8 && high <= 0xDB ? size - 2 : size;
    }
    }
    return size;
}

// The offset of the last unit in [from, size) that `wanted` accepts, or `size`. UTF-16 units start at even offsets.
template <class Wanted>
std::size_t findLastUnit(const std::uint8_t* bytes, std::size_t from, std::size_t size, TextEncoding encoding,
                         Wanted wanted) {
    if (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE) {
        const std::size_t low = encoding == TextEncoding::Utf16LE ? 0 : 1;
        for (std::size_t unit = size / 2; unit-- > (from + 1) / 2;) {
            const std::uint8_t* p = bytes + 2 * unit;
            if (p[1 - low] == 0 && wanted(p[low]))
                return 2 * unit;
        }
        return size;
    }
    for (std::size_t k = size; k-- > from;) {
        if (wanted(bytes[k]))
            return k;
    }
    return size;
}

// Inside a tag after `bytes`, for a walk that was `inTag` before them: the last "<" or ">" decides.
bool inTagAfter(const std::uint8_t* bytes, std::size_t size, TextEncoding encoding, bool inTag) {
    std::uint8_t last = 0;
    findLastUnit(bytes, 0, size, encoding, [&](std::uint8_t b) {
        last = b == '<' || b == '>' ? b : 0;
        return last != 0;
    });
    return last ? last == '<' : inTag;
}

// How far back from a names-only piece's end a ">" is looked for: what follows it goes to the next piece.
constexpr std::size_t namesCutReach = 4096;

// Right after the last ">" near the end of `bytes`, where the walk of a real page is nearly always back in text, so
// that the next piece can be walked on its own from there; 0 when there is none.
std::size_t cutAfterTagEnd(const std::uint8_t* bytes, std::size_t size, TextEncoding encoding) {
    const std::size_t at = findLastUnit(bytes, size - std::min(size, namesCutReach), size, encoding,
                                        [](std::uint8_t b) { return b == '>'; });
    if (at == size)
        return 0;
    return at + (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE ? 2 : 1);
}

struct Piece {
    enum class State { Free, Read, Walking, Walked };
    State state = State::Free;
    std::unique_ptr<std::uint8_t[]> input;
    std::unique_ptr<std::uint8_t[]> output;
    std::size_t size = 0;
    std::size_t produced = 0;
    bool inTag = false;
    bool last = false;
    std::exception_ptr failure; // what reading this piece threw
    Disproof disproof = Disproof::None;
    // Names only: the piece starts right after a ">", and a walker walks it ahead from where the file's walk starts;
    // its end stands for the file's walk after this piece when the walk before it came back to that start.
    bool walkAhead = false;
    std::optional<NamesWalker> endAhead;
};

// The walk of each piece: on its own from the state the reader found (the whole-tag walk), or for names only, ahead
// from the start of the walk and checked in file order (`names` is the file's walk, carried over every piece).
struct PieceWalk {
    const TagWalker* tags = nullptr;
    NamesWalker* names = nullptr;
};

std::atomic<std::size_t> walkersBusy{0};
std::atomic<std::size_t> walkersPeak{0};
std::atomic<std::int64_t> walkHoldMicroseconds{0};

// Counts a walk of a piece under way, for peakPieceWalkers().
class BusyWalker {
public:
    BusyWalker() {
        const std::size_t now = ++walkersBusy;
        for (std::size_t peak = walkersPeak; now > peak && !walkersPeak.compare_exchange_weak(peak, now);) {
        }
        if (const std::int64_t hold = walkHoldMicroseconds.load(std::memory_order_relaxed))
            std::this_thread::sleep_for(std::chrono::microseconds(hold));
    }
    ~BusyWalker() { --walkersBusy; }
    BusyWalker(const BusyWalker&) = delete;
    BusyWalker& operator=(const BusyWalker&) = delete;
};

// The calling thread writes the pieces in file order, and reads and walks them whenever no other thread does. The
// pool's other threads, whenever their own work leaves them idle, walk pieces as they are read and read the next.
class Pipeline final : public WalkPool::Offer {
public:
    Pipeline(PieceSource& source, PieceWalk walk, TextEncoding encoding, const PieceShape& shape, WalkPool* pool)
        : m_source(source), m_walk(walk), m_encoding(encoding), m_shape(shape), m_pool(pool),
          // SevenBit text turns into UTF-8 at its first eight-bit byte, which only the read in order can tell.
          m_check(source.laterCheck()), m_checkWhileWalking(m_check != LaterCheck::SevenBit),
          // A character cut off at the end of one piece, or for names what follows its last ">", starts the next.
          m_carryRoom(walk.names ? namesCutReach : 4),
          // A piece for each thread to walk, as many again read ahead or waiting to be written.
          m_pieces(2 * std::min<std::size_t>(pool ? pool->size() : 1, 8) + 2) {
        if (walk.names)
            m_namesStart.emplace(*walk.names);
        for (Piece& piece : m_pieces) {
            piece.input = std::make_unique_for_overwrite<std::uint8_t[]>(shape.pieceSize + m_carryRoom);
            // The names-only walk runs in place, after what the piece before left over.
            piece.output = std::make_unique_for_overwrite<std::uint8_t[]>(
                walk.names ? shape.pieceSize + m_carryRoom + NamesWalker::maxCarry
                           : TagWalker::maxOutput(shape.pieceSize + m_carryRoom));
        }
        m_carry = std::make_unique_for_overwrite<std::uint8_t[]>(m_carryRoom);
        if (m_pool)
            m_pool->offer(*this);
    }

    ~Pipeline() {
        if (m_pool)
            m_pool->withdraw(*this);
    }

    // Disproved when a piece disproved the source's format: nothing of it or after it is written.
    PieceWalkEnd run(TextSink& sink) {
        for (std::size_t nextWrite = 0;;) {
            Piece& oldest = m_pieces[nextWrite % m_pieces.size()];
            bool walked;
            {
                const std::lock_guard lock(m_mutex);
                walked = oldest.state == Piece::State::Walked;
            }
            if (walked) {
                if (write(oldest, sink))
                    return oldest.disproof != Disproof::None ? PieceWalkEnd::Disproved : PieceWalkEnd::Walked;
                ++nextWrite;
            } else if (!readOnce() && !walkOnce()) {
                // Every piece read is being walked elsewhere, or the next is being read.
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return oldest.state == Piece::State::Walked || readable() || walkable(); });
            }
        }
    }

    // The pool's threads walk the next piece, or else read it: reading and writing then overlap as well.
    bool helpOnce() override { return walkOnce() || readOnce(); }

private:
    bool readable() const {
        return !m_reading && !m_readAll && m_pieces[m_nextToRead % m_pieces.size()].state == Piece::State::Free;
    }
    bool walkable() const { return m_pieces[m_nextToWalk % m_pieces.size()].state == Piece::State::Read; }

    // Reads the next piece in file order, on whichever thread is free to; false when it cannot be read now.
    bool readOnce() {
        Piece* piece = nullptr;
        {
            const std::lock_guard lock(m_mutex);
            if (!readable())
                return false;
            m_reading = true;
            piece = &m_pieces[m_nextToRead++ % m_pieces.size()];
        }
        read(*piece);
        {
            const std::lock_guard lock(m_mutex);
            piece->state = Piece::State::Read;
            m_readAll = m_readAll || piece->last;
            m_reading = false;
        }
        m_changed.notify_all();
        if (m_pool)
            m_pool->wake();
        return true;
    }

    bool walkOnce() {
        Piece* piece = nullptr;
        {
            const std::lock_guard lock(m_mutex);
            if (!walkable())
                return false;
            piece = &m_pieces[m_nextToWalk++ % m_pieces.size()];
            piece->state = Piece::State::Walking;
        }
        walkPiece(*piece);
        {
            const std::lock_guard lock(m_mutex);
            piece->state = Piece::State::Walked;
        }
        m_changed.notify_all();
        return true;
    }

    // Fills a piece with the next bytes, and with where it starts: inside a tag or not. One thread at a time.
    void read(Piece& piece) {
        piece.disproof = Disproof::None;
        piece.endAhead.reset();
        std::memcpy(piece.input.get(), m_carry.get(), m_carried);
        std::size_t size = m_carried;
        try {
            std::uint8_t* const into = piece.input.get() + m_carried;
            if (m_checkWhileWalking) {
                size += m_source.readUnchecked(into, m_shape.pieceSize);
            } else {
                const SourceRead read = m_source.read(into, m_shape.pieceSize);
                size += read.size;
                piece.disproof = read.disproof;
            }
            piece.last = size == m_carried || piece.disproof != Disproof::None;
        } catch (...) {
            piece.failure = std::current_exception();
            piece.last = true;
        }
        piece.walkAhead = m_walk.names && m_afterTagEnd;
        const std::size_t tagEnd =
            m_walk.names && !piece.last ? cutAfterTagEnd(piece.input.get(), size, m_encoding) : 0;
        m_afterTagEnd = tagEnd > 0;
        piece.size = piece.last ? size : m_afterTagEnd ? tagEnd : cutAtCharacter(piece.input.get(), size, m_encoding);
        m_carried = size - piece.size;
        std::memcpy(m_carry.get(), piece.input.get() + piece.size, m_carried);
        piece.inTag = m_inTag;
        m_inTag = inTagAfter(piece.input.get(), piece.size, m_encoding, m_inTag);
    }

    void walkPiece(Piece& piece) const {
        const BusyWalker busy;
        const std::span<const std::uint8_t> bytes(piece.input.get(), piece.size);
        if (!piece.failure && m_checkWhileWalking)
            piece.disproof = LaterBytesCheck::checkPiece(m_check, bytes);
        if (!piece.failure && piece.disproof == Disproof::None) {
            if (!m_walk.names)
                piece.produced = walkTags(bytes, piece.output.get(), piece.inTag);
            else if (piece.walkAhead)
                walkNamesAhead(piece);
        }
    }

    // Writes a walked piece, or throws what reading it threw; true when the file ends with it.
    bool write(Piece& piece, TextSink& sink) {
        if (piece.failure)
            std::rethrow_exception(piece.failure);
        if (piece.disproof != Disproof::None) {
            // A read in order has taken its disproof already. No read may go on beside the source's change.
            if (m_checkWhileWalking) {
                std::unique_lock lock(m_mutex);
                m_readAll = true;
                m_changed.wait(lock, [&] { return !m_reading; });
                lock.unlock();
                m_source.disprove(piece.disproof);
            }
            return true;
        }
        sink.write(piece.output.get(), m_walk.names ? takeNames(piece) : piece.produced);
        // Once free, another thread may read the next bytes into the piece at once.
        const bool last = piece.last;
        {
            const std::lock_guard lock(m_mutex);
            piece.state = Piece::State::Free;
        }
        // An idle thread may read them while this one writes.
        if (m_pool && !last)
            m_pool->wake();
        return last;
    }

    std::size_t walkTags(std::span<const std::uint8_t> bytes, std::uint8_t* output, bool inTag) const {
        TagWalker walker = *m_walk.tags;
        walker.setInTag(inTag);
        return walker.walk(bytes, output, true).produced;
    }

    void walkNamesAhead(Piece& piece) const {
        NamesWalker walker = *m_namesStart;
        piece.produced = walker.walk({piece.input.get(), piece.size}, piece.output.get(), piece.last).produced;
        piece.endAhead.emplace(walker);
    }

    // The file's walk over `piece`, on the writing thread in file order; returns the bytes of output. The walk ahead
    // stands when the walk before the piece ended where that one started, with nothing left over; else the piece is
    // walked again after what the walk before left.
    std::size_t takeNames(Piece& piece) {
        if (piece.endAhead && m_namesLeftSize == 0 && m_walk.names->context() == m_namesStart->context()) {
            *m_walk.names = *piece.endAhead;
            m_namesLeftSize = piece.size - piece.produced;
            std::memcpy(m_namesLeft, piece.input.get() + piece.produced, m_namesLeftSize);
            return piece.produced;
        }
        std::uint8_t* const output = piece.output.get();
        std::memcpy(output, m_namesLeft, m_namesLeftSize);
        std::memcpy(output + m_namesLeftSize, piece.input.get(), piece.size);
        const std::size_t size = m_namesLeftSize + piece.size;
        const std::size_t consumed = m_walk.names->walk({output, size}, output, piece.last).consumed;
        m_namesLeftSize = size - consumed;
        std::memcpy(m_namesLeft, output + consumed, m_namesLeftSize);
        return consumed;
    }

    PieceSource& m_source;
    PieceWalk m_walk;
    TextEncoding m_encoding;
    PieceShape m_shape;
    WalkPool* m_pool;
    LaterCheck m_check;
    bool m_checkWhileWalking;
    std::size_t m_carryRoom;
    std::optional<NamesWalker> m_namesStart; // the names walk as handed in, before the file's first byte
    std::vector<Piece> m_pieces;
    // The reader's, whichever thread reads: what the last piece left for the next, and where the file stands.
    std::unique_ptr<std::uint8_t[]> m_carry;
    std::size_t m_carried = 0;
    bool m_inTag = false;
    bool m_afterTagEnd = true; // the file's start is where a new walk starts
    std::mutex m_mutex;
    std::condition_variable m_changed; // for the calling thread: a piece was read or walked, or a read ended
    std::size_t m_nextToRead = 0;
    std::size_t m_nextToWalk = 0;
    bool m_reading = false;                          // a thread reads the next piece
    bool m_readAll = false;                          // the last piece was read, or no more may be
    std::uint8_t m_namesLeft[NamesWalker::maxCarry]; // what the file's names walk left unconsumed, only for the writer
    std::size_t m_namesLeftSize = 0;
};

} // namespace

PieceShape PieceShape::forThisMachine() {
    // A quarter of a read piece: the pieces in flight stay in the caches, and the page faults of their buffers few.
    static const int cores = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    return {textPieceSize / 4, cores - 1};
}

bool walksSideBySide(const PieceShape& shape) {
    const WalkPool* pool = WalkPool::ofThisThread();
    return shape.walkers > 0 && (!pool || pool->size() > 1);
}

std::size_t peakPieceWalkers(std::chrono::microseconds hold) {
    walkHoldMicroseconds = hold.count();
    return walkersPeak.exchange(walkersBusy);
}

namespace {

PieceWalkEnd runPipeline(PieceSource& source, PieceWalk walk, TextEncoding encoding, TextSink& sink,
                         const PieceShape& shape) {
    WalkPool* pool = WalkPool::ofThisThread();
    // Outside a run's pool, walkers of this file's own.
    std::optional<WalkPool> own;
    if (!pool) {
        try {
            pool = &own.emplace(std::size_t(shape.walkers));
        } catch (const std::system_error&) {
            // Short of threads: this one does it all.
        }
    }
    Pipeline pipeline(source, walk, encoding, shape, pool);
    return pipeline.run(sink);
}

} // namespace

PieceWalkEnd walkPiecesSideBySide(PieceSource& source, const TagWalker& walker, TextEncoding encoding, TextSink& sink,
                                  const PieceShape& shape) {
    return runPipeline(source, {&walker, nullptr}, encoding, sink, shape);
}

PieceWalkEnd walkNamesSideBySide(PieceSource& source, NamesWalker& walker, TextEncoding encoding, TextSink& sink,
                                 const PieceShape& shape) {
    return runPipeline(source, {nullptr, &walker}, encoding, sink, shape);
}
