// Throughput of the names-only walk beside the whole-tag walk, on the same generated mixed HTML corpus, one core,
// pieces of the size files are streamed in.
#include "codepage.h"
#include "corpus.h"
#include "nameswalk.h"
#include "tagwalk.h"
#include "textfile.h"

#include <QStringEncoder>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using bench::corpus;

// A file is walked as the conversion walks it: in pieces, what a piece leaves unconsumed starting the next one.
template <class Walker>
std::size_t walkPieces(Walker& walker, const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
    std::size_t offset = 0;
    while (offset < size) {
        const std::size_t piece = std::min(textPieceSize, size - offset);
        const bool last = offset + piece == size;
        offset += walker.walk({in + offset, piece}, out + offset, last).consumed;
    }
    return offset;
}

// Argument 0: the whole-tag walk into an output buffer of its own; 1: the names-only walk, in place as the conversion
// runs it, changing the case of every name on every pass (lower and upper by turns).
void walkCorpus(benchmark::State& state, TextEncoding encoding) {
    const QByteArray& text = corpus(encoding);
    const std::size_t size = std::size_t(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.constData());
    if (state.range(0) == 0) {
        const ByteMap* map = encoding == TextEncoding::SingleByte
                                 ? &byteCaseMap(QStringLiteral("windows-1252"), TagCase::Lower)
                                 : nullptr;
        std::vector<std::uint8_t> output(TagWalker::maxOutput(textPieceSize + 4));
        for (auto _ : state) {
            TagWalker walker(encoding, TagCase::Lower, map);
            std::size_t offset = 0;
            while (offset < size) {
                const std::size_t piece = std::min(textPieceSize, size - offset);
                offset += walker.walk({bytes + offset, piece}, output.data(), offset + piece == size).consumed;
                benchmark::DoNotOptimize(output.data());
            }
        }
    } else {
        std::vector<std::uint8_t> buffer(bytes, bytes + size);
        bool upper = false;
        for (auto _ : state) {
            NamesWalker walker(encoding, upper ? TagCase::Upper : TagCase::Lower);
            benchmark::DoNotOptimize(walkPieces(walker, buffer.data(), buffer.data(), size));
            upper = !upper;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

} // namespace

BENCHMARK_CAPTURE(walkCorpus, windows1252, TextEncoding::SingleByte)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkCorpus, utf8, TextEncoding::Utf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkCorpus, utf16le, TextEncoding::Utf16LE)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
