/*
 * Compares a source's lines before and after its conversion in one walk. ConvertInto writes the
 * original bytes and the converted bytes to the two sides of a LinePairs, each through a Watched.
 * Watched ends the walk by throwing ComparisonStopped once the stop flag is set, and only the
 * original side adds to `bytesRead`. When LinePairs cannot pair the lines, the source is walked a
 * second time. That walk collects both texts whole, decodes them in the format it ended with, and
 * hands them to `whole` in place of the pairs.
 */
#include "batch/changedlines.h"

#include "textwalk/detection.h"
#include "textwalk/textdecode.h"

#include <QByteArray>

namespace {

// Passes bytes on, counting them, until the comparison is to stop.
class Watched : public TextSink {
public:
    Watched(TextSink& sink, const LineComparison& comparison, bool counted)
        : m_sink(sink), m_stop(comparison.stop), m_counted(counted ? comparison.bytesRead : nullptr) {}
    void write(const std::uint8_t* data, std::size_t size) override {
        // The flag is checked before each piece is passed on, so a stop takes effect at the next
        // write rather than at the end of the file.
        if (m_stop && m_stop->load(std::memory_order_relaxed))
            throw ComparisonStopped{};
        m_sink.write(data, size);
        if (m_counted)
            m_counted->fetch_add(std::int64_t(size), std::memory_order_relaxed);
    }

private:
    TextSink& m_sink;
    const std::atomic<bool>* m_stop;
    std::atomic<std::int64_t>* m_counted;
};

class CollectingSink : public TextSink {
public:
    void write(const std::uint8_t* data, std::size_t size) override {
        bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    QByteArray bytes;
};

} // namespace

bool CompareLines(const QString& sourcePath, CaseMode mode, const QString& ansiCodePage, TagScope scope,
                  const LineComparison& comparison, TextFormat& format) {
    // Every walk reads the source from its first byte, so the byte count goes back to 0 before the
    // caller hears of the new format.
    const auto restarted = [&](const TextFormat& walked) {
        if (comparison.bytesRead)
            comparison.bytesRead->store(0, std::memory_order_relaxed);
        comparison.restart(walked);
    };
    LinePairs pairs(comparison.pair);
    Watched before(pairs.before(), comparison, true);
    Watched after(pairs.after(), comparison, false);
    // Runs for each walk ConvertInto starts, including one sent back to the start by a later byte.
    // The pairs restart with that walk's format, and the callback resets the count and tells the
    // caller.
    const auto restart = [&](const TextFormat& walked) { pairs.restart(walked, [&] { restarted(walked); }); };
    // A file that is not text ends here, and neither `whole` nor any later pairs are called.
    if (!ConvertInto(sourcePath, mode, ansiCodePage, scope, after, restart, format, &before))
        return false;
    if (pairs.finish())
        return true;
    // The lines did not pair up: both texts are held whole, this once.
    CollectingSink beforeWhole;
    CollectingSink afterWhole;
    Watched beforeWatched(beforeWhole, comparison, true);
    Watched afterWatched(afterWhole, comparison, false);
    // A walk that starts again drops the bytes an earlier walk collected, so the texts hold only
    // one walk's output.
    const auto clear = [&](const TextFormat& walked) {
        beforeWhole.bytes.clear();
        afterWhole.bytes.clear();
        restarted(walked);
    };
    ConvertInto(sourcePath, mode, ansiCodePage, scope, afterWatched, clear, format, &beforeWatched);
    // `format` holds what the second walk left in it, so both texts are decoded in the encoding
    // that walk ended in.
    comparison.whole(decodedText(beforeWhole.bytes, format), decodedText(afterWhole.bytes, format));
    return true;
}
