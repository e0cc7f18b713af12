#pragma once

#include "textwalk/piecesource.h"
#include "textwalk/textdecode.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

struct TextFormat;

// Lines with their line ends, so that a missing last one shows.
QStringList linesOf(const QString& text);

// The name of the encoding a text is decoded from for showing, "" for UTF-8.
QString encodingName(const TextFormat& format);

// The text before and after a conversion as it streams through (the source's bytes as they are read, the conversion's
// as they are written, on any threads), decoded as the walk reads it and paired line by line: a case change keeps
// every line where it was. Only lines still waiting for their partner are held.
class LinePairs {
public:
    // Each line with its line end, except a last line without one. Called in line order with the pairs' lock held, on
    // whichever thread completed the pair; what it throws comes out of that side's write.
    using Pair = std::function<void(const QString& before, const QString& after)>;
    explicit LinePairs(Pair pair);

    // Before each walk, in the format the walk reads: everything before is dropped, and `dropOutput` runs under the
    // lock, so that no pair of the last walk comes after it.
    void restart(const TextFormat& format, const std::function<void()>& dropOutput);
    TextSink& before() { return m_before; }
    TextSink& after() { return m_after; }
    // False when the two texts did not have equally many lines after all; some pairs are missing then.
    bool finish();

private:
    class Side : public TextSink {
    public:
        explicit Side(LinePairs& pairs) : m_pairs(pairs) {}
        void write(const std::uint8_t* data, std::size_t size) override;
        void reset(const TextFormat& format);
        void takeLines(const QString& text);

        LinePairs& m_pairs;
        std::optional<TextDecoder> m_decoder;
        QString m_partial; // a line not ended yet
        std::deque<QString> m_lines;
    };
    void pairLines();

    Pair m_pair;
    std::mutex m_mutex;
    Side m_before{*this};
    Side m_after{*this};
};
