// Throughput of the tag walk on the generated mixed HTML page of corpus.h, one core, in the pieces files are
// streamed in.
#include "codepage.h"
#include "corpus.h"
#include "tagwalk.h"
#include "textfile.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using bench::corpus;

void walkCorpus(benchmark::State& state, TextEncoding encoding) {
    const QByteArray& text = corpus(encoding);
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

} // namespace

BENCHMARK_CAPTURE(walkCorpus, windows1252, TextEncoding::SingleByte)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkCorpus, utf8, TextEncoding::Utf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkCorpus, utf16le, TextEncoding::Utf16LE)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
