// Throughput of the tag walk on a generated, realistic mixed HTML corpus, one core, pieces of the size files are
// streamed in.
#include "codepage.h"
#include "tagwalk.h"
#include "textfile.h"

#include <QStringEncoder>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Tags with attributes and quoted values, multi-line tags, text with ">" outside tags, scripts, comments, and
// non-ASCII text inside and outside tags. `latinOnly` keeps to what windows-1252 can hold.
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
        switch (random() % 8) {
        case 0:
            html += QStringLiteral("<DIV Class=\"Section Box\"\r\n     ID='S%1'\r\n     Title=\"%2\">\r\n")
                        .arg(random() % 1000)
                        .arg(word());
            break;
        case 1:
            html += QStringLiteral("<A HREF=\"Pages/Index%1.HTML\" Target=\"_Blank\">%2</A> ")
                        .arg(random() % 100)
                        .arg(sentence());
            break;
        case 2:
            html += QStringLiteral("<SCRIPT Type=\"text/javascript\">\r\nif (a<b) { x = 1; } // y>0\r\n"
                                   "document.Write(\"%1\");\r\n</SCRIPT>\r\n")
                        .arg(word());
            break;
        case 3:
            html += QStringLiteral("<IMG SRC=\"Images/Photo%1.JPG\" ALT=\"%2\" Width=640 Height=480>\r\n")
                        .arg(random() % 100)
                        .arg(word());
            break;
        case 4:
            html += QStringLiteral("<!-- %1 -->\r\n").arg(sentence());
            break;
        case 5:
            html += QStringLiteral("</DIV>\r\n");
            break;
        default:
            html += QStringLiteral("<P>%1<B>%2</B> %3</P>\r\n").arg(sentence(), word(), sentence());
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
