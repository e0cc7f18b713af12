/*
 * Decodes two byte streams, the text before a conversion and the text after it, and pairs their
 * lines as they arrive. Each Side decodes its bytes, queues the complete lines and keeps an
 * unended line aside. After every write, pairLines passes the front lines of both queues to the
 * callback for as long as both queues have one. One mutex guards both sides, so writes from
 * different threads and restart never interleave. finish flushes the unended lines and reports
 * whether both queues emptied.
 */
#include "textwalk/linepairs.h"

#include "textwalk/detection.h"

QStringList linesOf(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    // "a\nb" gives "a\n" from the loop, and then "b" from the tail without a line end.
    for (qsizetype end = text.indexOf(u'\n'); end >= 0; end = text.indexOf(u'\n', start)) {
        lines.append(text.mid(start, end + 1 - start));
        start = end + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QString encodingName(const TextFormat& format) {
    switch (format.encoding) {
    case TextEncoding::Utf8:
        return {};
    case TextEncoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case TextEncoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    case TextEncoding::SingleByte:
        break;
    }
    return format.codePage;
}

LinePairs::LinePairs(Pair pair) : m_pair(std::move(pair)) {}

void LinePairs::restart(const TextFormat& format, const std::function<void()>& dropOutput) {
    const std::lock_guard lock(m_mutex);
    dropOutput();
    m_before.reset(format);
    m_after.reset(format);
}

void LinePairs::Side::reset(const TextFormat& format) {
    m_decoder.emplace(format);
    m_partial.clear();
    m_lines.clear();
}

void LinePairs::Side::write(const std::uint8_t* data, std::size_t size) {
    const std::lock_guard lock(m_pairs.m_mutex);
    takeLines(m_decoder->decode(QByteArrayView(data, qsizetype(size))));
    m_pairs.pairLines();
}

void LinePairs::Side::takeLines(const QString& text) {
    // Only the new text is searched: a line many pieces long is not searched again for each piece.
    qsizetype end = text.indexOf(u'\n');
    if (end < 0) {
        m_partial += text;
        return;
    }
    // The first line end in the new text completes the line held over from earlier pieces.
    m_lines.push_back(m_partial + text.first(end + 1));
    m_partial.clear();
    qsizetype start = end + 1;
    for (end = text.indexOf(u'\n', start); end >= 0; end = text.indexOf(u'\n', start)) {
        m_lines.push_back(text.mid(start, end + 1 - start));
        start = end + 1;
    }
    // May be empty when the text ends with a line end.
    m_partial = text.mid(start);
}

void LinePairs::pairLines() {
    while (!m_before.m_lines.empty() && !m_after.m_lines.empty()) {
        // Popped first: a pair that throws is not met again.
        const QString before = std::move(m_before.m_lines.front());
        const QString after = std::move(m_after.m_lines.front());
        m_before.m_lines.pop_front();
        m_after.m_lines.pop_front();
        m_pair(before, after);
    }
}

bool LinePairs::finish() {
    const std::lock_guard lock(m_mutex);
    for (Side* side : {&m_before, &m_after}) {
        if (!side->m_partial.isEmpty())
            side->m_lines.push_back(std::exchange(side->m_partial, QString()));
    }
    pairLines();
    // If the before text has three lines and the after text two, the third line stays queued and
    // the result is false.
    return m_before.m_lines.empty() && m_after.m_lines.empty();
}
