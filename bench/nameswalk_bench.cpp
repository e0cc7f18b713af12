// Throughput of the names-only walk beside the whole-tag walk, on the same generated mixed HTML corpus, one core,
// pieces of the size files are streamed in.
#include "codepage.h"
#include "nameswalk.h"
#include "tagwalk.h"
#include "textfile.h"

#include <QStringEncoder>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Tags with attributes and quoted and unquoted values, multi-line tags, text with ">" outside tags, scripts with "<"
// and ">", styles, comments, SVG with camelCase names, and non-ASCII text. `latinOnly` keeps to what windows-1252
// can hold.
QString generateCorpus(std::size_t targetLength, bool latinOnly) {
    std::mt19937 random(1234);
    const QStringList latinWords = {"Hello",  "world", "Café", "naïve", "Über",  "straße", "price", "is", "a",
                                    "résumé", "Zoë",   "the",  "quick", "brown", "fox",    "data",  "5",  "and"};
    const QStringList wideWords = {"Привет", "мир", "日本語", "テキスト", "Ελληνικά", "😀", "𐐨𐐩"};
    const auto word = [&] {
        if (!latinOnly && random() % 6 == 0)
            return wideWords[random() % wideWords.size()];
        return latinWords[random() % latinWords.size()];
    };
    const auto sentence = [&] {
        QString s;
        for (int k = 0, n = 3 + random() % 12; k < n; ++k)
            s += word() + QLatin1Char(' ');
        if (random() % 5 == 0)
            s += QStringLiteral("x > y && a >= b ");
        return s;
    };
    QString html = QStringLiteral("<!DOCTYPE html>\r\n<HTML Lang=\"en\">\r\n<Head><META Charset=\"utf-8\">"
                                  "<Title>Generated Page</Title></Head>\r\n<Body Class=\"Main\">\r\n");
    while (std::size_t(html.size()) < targetLength) {
        switch (random() % 10) {
        case 0:
            html += QStringLiteral("<DIV Class=\"Section Box\"\r\n     ID='S%1'\r\n     Title=\"%2\">\r\n")
                        .arg(random() % 1000)
                        .arg(word());
            break;
        case 1:
            html += QStringLiteral("<A HREF=\"Pages/Index%1.HTML\" Target=\"_Blank\" OnClick=\"Go(%1)\">%2</A> ")
                        .arg(random() % 100)
                        .arg(sentence());
            break;
        case 2:
            html += QStringLiteral("<SCRIPT Type=\"text/javascript\">\r\nif (a<b) { x = 1; } // y>0\r\n"
                                   "document.Write(\"<B>%1</B>\");\r\n</SCRIPT>\r\n")
                        .arg(word());
            break;
        case 3:
            html += QStringLiteral("<IMG SRC=\"Images/Photo%1.JPG\" ALT=\"%2\" Width=640 Height=480 Hidden>\r\n")
                        .arg(random() % 100)
                        .arg(word());
            break;
        case 4:
            html += QStringLiteral("<!-- %1 <B>old</B> -->\r\n").arg(sentence());
            break;
        case 5:
            html += QStringLiteral("</DIV>\r\n");
            break;
        case 6:
            html += QStringLiteral("<STYLE>P > A { Color: Red }</STYLE><SVG ViewBox=\"0 0 9 9\"><LinearGradient "
                                   "ID=\"G%1\"/><ClipPath><Rect Width=9 Height=9 /></ClipPath></SVG>\r\n")
                        .arg(random() % 100);
            break;
        default:
            html += QStringLiteral("<P>%1<B>%2</B> %3 &amp; &eacute;</P>\r\n").arg(sentence(), word(), sentence());
            break;
        }
    }
    return html + QStringLiteral("</Body></HTML>\r\n");
}

constexpr std::size_t corpusLength = 32u << 20; // characters

const QByteArray& corpus(TextEncoding encoding) {
    static const QString latin = generateCorpus(corpusLength, true);
    static const QString wide = generateCorpus(corpusLength, false);
    static const QByteArray singleByte = QStringEncoder("windows-1252").encode(latin);
    static const QByteArray utf8 = wide.toUtf8();
    static const QByteArray utf16 =
        QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2);
    switch (encoding) {
    case TextEncoding::SingleByte:
        return singleByte;
    case TextEncoding::Utf8:
        return utf8;
    default:
        return utf16;
    }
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
