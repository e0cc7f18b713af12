#pragma once
// The generated page both walk benchmarks read: realistic mixed HTML, seeded, in the three encoding families.

#include "textwalk/icuconverter.h"
#include "textwalk/tagwalk.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <random>

namespace bench {

// Tags with attributes and quoted and unquoted values, multi-line tags, text with ">" outside tags, scripts with "<"
// and ">", styles, comments, SVG with camelCase names, and non-ASCII text. `latinOnly` keeps to what windows-1252
// can hold.
inline QString generateCorpus(std::size_t targetLength, bool latinOnly) {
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

// A dense multilingual page: a tag every 30-odd bytes, Greek, Cyrillic, Latin-1 and Latin Extended-A letters inside
// tags (mostly in values, a few in names), and now and then a letter whose case partner has another length (İ, ı, ſ),
// a CJK word or an emoji.
inline QString generateDenseCorpus(std::size_t targetLength) {
    std::mt19937 random(4321);
    const QStringList words = {"Ελληνικά", "Ωμέγα", "ΣΟΦΊΑ",  "Привет", "МИР",    "Ёлка",  "Café", "ÉTÉ",
                               "Straße",   "Łódź",  "ČESKÝ",  "Ŀlum",   "Ÿvonne", "naïve", "Data", "Box",
                               "İzmir",    "ılık",  "ſtraße", "日本",   "😀",      "ÆØÅ",   "Ђак",  "ĦĦ"};
    const QStringList tags = {"Li", "A", "SPAN", "Td", "B", "Em", "Ώρα", "Дом"};
    const auto word = [&] {
        // The last six are the rare ones.
        const auto n = words.size();
        return words[random() % 8 == 0 ? n - 6 + random() % 6 : random() % (n - 6)];
    };
    QString html = QStringLiteral("<!DOCTYPE html>\n<HTML Lang=\"el\"><Body>\n");
    while (std::size_t(html.size()) < targetLength) {
        const QString& tag = tags[random() % tags.size()];
        switch (random() % 4) {
        case 0:
            html += QStringLiteral("<%1 Title=\"%2 %3\">%4</%1>").arg(tag, word(), word(), word());
            break;
        case 1:
            html += QStringLiteral("<%1 Class=%2>%3</%1>\n").arg(tag, word(), word());
            break;
        case 2:
            html += QStringLiteral("<IMG ALT='%1'>").arg(word());
            break;
        default:
            html += QStringLiteral("<%1>%2 </%1>").arg(tag, word());
            break;
        }
    }
    return html + QStringLiteral("</Body></HTML>\n");
}

inline constexpr std::size_t corpusLength = 32u << 20; // characters

// The dense page as UTF-8.
inline const QByteArray& denseUtf8Corpus() {
    static const QByteArray utf8 = generateDenseCorpus(corpusLength / 2).toUtf8();
    return utf8;
}

// The page with Latin-1 letters only, as UTF-8: mostly ASCII, as most pages are.
inline const QByteArray& latinUtf8Corpus() {
    static const QByteArray utf8 = generateCorpus(corpusLength, true).toUtf8();
    return utf8;
}

inline const QByteArray& corpus(TextEncoding encoding) {
    static const QString latin = generateCorpus(corpusLength, true);
    static const QString wide = generateCorpus(corpusLength, false);
    static const QByteArray singleByte = *IcuConverter::encoded("windows-1252", latin);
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

} // namespace bench
