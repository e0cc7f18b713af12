#pragma once

#include "textwalk/piecesource.h"
#include "textwalk/textdecode.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

struct TextFormat;

// A unified diff of two texts with three lines of context, both under `label`; a tab follows the label in the
// headers, then `note`. Empty when the texts are equal.
QByteArray unifiedDiff(const QString& label, const QString& note, const QString& before, const QString& after);

// The same made as the lines of two texts with equally many lines come in pairs (a case change keeps every line where
// it was): only the lines of the hunk under way and the context before it are held. Each part of the diff goes to
// `out` as soon as it is complete, the headers `header` first.
class LineDiff {
public:
    LineDiff(QString header, std::function<void(const QByteArray&)> out);

    // Each line with its line end, except a last line without one.
    void add(const QString& oldLine, const QString& newLine);
    void finish();
    bool changed() const { return m_changed; }

private:
    struct Pair {
        QString old;
        QString now;
    };
    void emitHunk(qsizetype count);

    QString m_header;
    std::function<void(const QByteArray&)> m_out;
    std::deque<Pair> m_held; // the context before the next change, or the hunk under way from its first line
    qsizetype m_first = 0;   // the number of the first line held, from 0
    qsizetype m_sameSince = 0;
    bool m_inHunk = false;
    bool m_changed = false;
};

// The text before and after a conversion as it streams through (the source's bytes as they are read, the conversion's
// as they are written, on any threads), paired line by line into a LineDiff.
class StreamedDiff {
public:
    StreamedDiff(QString label, std::function<void(const QByteArray&)> out);

    // Before each walk, in the format the walk reads: everything before is dropped.
    void restart(const TextFormat& format, const std::function<void()>& dropOutput);
    TextSink& before() { return m_before; }
    TextSink& after() { return m_after; }
    // False when the two texts did not have equally many lines after all; the diff is incomplete then.
    bool finish();
    bool changed() const { return m_diff && m_diff->changed(); }

private:
    class Side : public TextSink {
    public:
        explicit Side(StreamedDiff& diff) : m_diff(diff) {}
        void write(const std::uint8_t* data, std::size_t size) override;
        void reset(const TextFormat& format);
        void takeLines(const QString& text);

        StreamedDiff& m_diff;
        std::optional<TextDecoder> m_decoder;
        QString m_partial;
        std::deque<QString> m_lines;
    };
    void pairLines();

    QString m_label;
    std::function<void(const QByteArray&)> m_out;
    std::mutex m_mutex;
    Side m_before{*this};
    Side m_after{*this};
    std::unique_ptr<LineDiff> m_diff;
    bool m_mismatch = false;
};

// The name of the encoding the diff headers give, "" for UTF-8.
QString encodingName(const TextFormat& format);
