#pragma once

#include "textwalk/piecesource.h"
#include "textwalk/tagwalk.h"

#include <chrono>
#include <cstddef>

class NamesWalker;

// How a source longer than one piece is cut up for the threads.
struct PieceShape {
    std::size_t pieceSize = 0; // bytes read at a time; even, so that UTF-16 pieces stay whole units
    // Threads walking pieces beside the calling thread when it belongs to no run's pool (WalkPool), whose threads
    // walk them otherwise; none: the calling thread reads, walks and writes on its own.
    int walkers = 0;
    // A walker beside this thread on every other core.
    static PieceShape forThisMachine();
};

// Tests make pieces a few bytes long, to cut characters and tags at every place, also in files that fit one piece;
// null: forThisMachine() for files longer than one piece.
inline const PieceShape* pieceShapeForTests = nullptr;

// Whether a file of that shape has threads to walk its pieces beside this one.
bool walksSideBySide(const PieceShape& shape);

// The whole-tag walk of `source`, in order into `sink`, with reading, walking and writing side by side: the calling
// thread writes, and reads and walks what no other thread has taken; the other threads of its pool (or walkers of
// its own) read and walk the rest. Pieces are cut where a character starts, and each begins inside or outside a tag as
// the last "<" or ">" before it says, so that every piece walks on its own exactly as the whole file would. The walkers
// also make the source's check of later bytes, each on its own pieces. What reading throws (a Failure) and the first
// piece that disproves the format come out of this call at their place in the file, after the output of the pieces
// before them.
enum class PieceWalkEnd {
    Walked,
    Disproved, // the source has taken its new format
};
PieceWalkEnd walkPiecesSideBySide(PieceSource& source, const TagWalker& walker, TextEncoding encoding, TextSink& sink,
                                  const PieceShape& shape);

// The names-only walk the same way. Its state at a byte depends on everything before it, so a piece is cut right
// after a ">" where one is near its end, and the piece after it walked ahead as from the file's start; in file order
// that walk stands when the walk before the piece ended back in that state with nothing left over, which on real
// pages it nearly always does, and otherwise the writing thread walks the piece again after the walk before it. The
// output is always that of one walk over the whole file. `walker` ends where the file's walk ends.
PieceWalkEnd walkNamesSideBySide(PieceSource& source, NamesWalker& walker, TextEncoding encoding, TextSink& sink,
                                 const PieceShape& shape);

// For tests: the most pieces walked at once, by all threads of the process, since the last call. From now on each
// walk of a piece lasts at least `hold`, so that walks which may overlap do.
std::size_t peakPieceWalkers(std::chrono::microseconds hold = {});
