// Throughput of the whole-tag and the names-only walk on the generated mixed HTML page of corpus.h, one core, in the
// pieces files are streamed in.
#include "batch/textfile.h"
#include "corpus.h"
#include "textwalk/codepage.h"
#include "textwalk/keptnames.h"
#include "textwalk/nameswalk.h"
#include "textwalk/tagwalk.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using bench::corpus;

enum class Page { Mixed, Latin, Dense };

void walkCorpus(benchmark::State& state, TextEncoding encoding, Page page = Page::Mixed) {
    const QByteArray& text = page == Page::Latin   ? bench::latinUtf8Corpus()
                             : page == Page::Dense ? bench::denseUtf8Corpus()
                                                   : corpus(encoding);
    const TagCase tagCase = state.range(0) ? TagCase::Upper : TagCase::Lower;
    const ByteMap* map =
        encoding == TextEncoding::SingleByte ? &byteCaseMap(QStringLiteral("windows-1252"), tagCase) : nullptr;
    std::vector<std::uint8_t> output(TagWalker::maxOutput(textPieceSize + 4));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.constData());
    const std::size_t size = std::size_t(text.size());
    for (auto _ : state) {
        TagWalker walker(encoding, tagCase, map);
        std::size_t offset = 0;
        while (offset < size) {
            const std::size_t piece = std::min(textPieceSize, size - offset);
            const bool last = offset + piece == size;
            const WalkResult r = walker.walk({bytes + offset, piece}, output.data(), last);
            benchmark::DoNotOptimize(output.data());
            // A character cut off at the end of a piece is handed again with the next one.
            offset += r.consumed;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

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

// The names-only walk, in place as the conversion runs it, changing the case of every name on every pass (lower and
// upper by turns); to be read beside walkCorpus's lower case. `htmlNames`: only the names HTML defines, each name
// looked up.
void walkNamesOnly(benchmark::State& state, TextEncoding encoding, Page page = Page::Mixed, bool htmlNames = false) {
    // The dense page has no scripts, styles or comments: the names-only walk goes by blocks almost throughout.
    const QByteArray& text = page == Page::Dense ? bench::denseUtf8Corpus() : corpus(encoding);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.constData());
    const std::size_t size = std::size_t(text.size());
    std::vector<std::uint8_t> buffer(bytes, bytes + size);
    KeptNames keep;
    keep.keepUndefinedNames(htmlNames);
    bool upper = false;
    for (auto _ : state) {
        NamesWalker walker(encoding, upper ? TagCase::Upper : TagCase::Lower, &keep);
        benchmark::DoNotOptimize(walkPieces(walker, buffer.data(), buffer.data(), size));
        upper = !upper;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

} // namespace

BENCHMARK_CAPTURE(walkNamesOnly, windows1252, TextEncoding::SingleByte)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkNamesOnly, utf8, TextEncoding::Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkNamesOnly, utf8dense, TextEncoding::Utf8, Page::Dense)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkNamesOnly, utf16le, TextEncoding::Utf16LE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkNamesOnly, utf8htmlnames, TextEncoding::Utf8, Page::Mixed, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkNamesOnly, utf8densehtmlnames, TextEncoding::Utf8, Page::Dense, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkCorpus, windows1252, TextEncoding::SingleByte)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkCorpus, utf8, TextEncoding::Utf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkCorpus, utf8latin, TextEncoding::Utf8, Page::Latin)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkCorpus, utf8dense, TextEncoding::Utf8, Page::Dense)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkCorpus, utf16le, TextEncoding::Utf16LE)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
