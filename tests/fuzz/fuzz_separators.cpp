// Input: a path as UTF-8. Each flavour of the separator normalisation is checked on it: the native one and the
// other platform's, with leading runs of 0 to 3.

#include "fuzzcheck.h"

#include "common/paths.h"
#include "common/platform.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace {

struct Run {
    bool separators;
    qsizetype length;
};

QList<Run> runsOf(const QString& path, QChar separator) {
    QList<Run> runs;
    for (QChar c : path) {
        const bool isSeparator = c == separator;
        if (runs.isEmpty() || runs.last().separators != isSeparator)
            runs.append({isSeparator, 0});
        ++runs.last().length;
    }
    return runs;
}

// Separator runs after the first character: the leading run has a rule of its own.
qsizetype longestInnerRun(const QString& path, QChar separator) {
    qsizetype longest = 0;
    const QList<Run> runs = runsOf(path, separator);
    for (qsizetype i = 1; i < runs.size(); ++i) {
        if (runs[i].separators)
            longest = std::max(longest, runs[i].length);
    }
    return longest;
}

qsizetype leadingRun(const QString& path, QChar separator) {
    qsizetype n = 0;
    while (n < path.size() && path[n] == separator)
        ++n;
    return n;
}

QString withoutSeparators(QString path, QChar separator) {
    return path.remove(separator);
}

void checkFlavour(const QString& path, QChar separator, int wantedLeading,
                  const std::function<QString(const QString&)>& normalize) {
    const QString once = normalize(path);
    const qsizetype inputLeading = leadingRun(path, separator);

    FUZZ_CHECK(withoutSeparators(once, separator) == withoutSeparators(path, separator));
    FUZZ_CHECK(once.size() <= path.size() - inputLeading + (inputLeading > 0 ? wantedLeading : 0));
    if (inputLeading > 0)
        FUZZ_CHECK(leadingRun(once, separator) == wantedLeading);
    else
        FUZZ_CHECK(once.isEmpty() ? path.isEmpty() : once[0] == path[0]);

    // Pairs collapse without overlap, so an inner run of r becomes ceil(r / 2): runs never vanish or merge.
    const QList<Run> in = runsOf(path, separator);
    const QList<Run> out = runsOf(once, separator);
    const qsizetype skipIn = inputLeading > 0 ? 1 : 0;
    const qsizetype skipOut = inputLeading > 0 && wantedLeading > 0 ? 1 : 0;
    FUZZ_CHECK(in.size() - skipIn == out.size() - skipOut);
    for (qsizetype i = 0; i + skipIn < in.size() && i + skipOut < out.size(); ++i) {
        const Run& a = in[i + skipIn];
        const Run& b = out[i + skipOut];
        FUZZ_CHECK(a.separators == b.separators);
        FUZZ_CHECK(b.length == (a.separators ? (a.length + 1) / 2 : a.length));
    }

    // A doubled separator survives one pass only where the input had a run of three or more; so the result is
    // final exactly when no such run was there, and repeating the pass reaches a result that stays.
    const QString twice = normalize(once);
    FUZZ_CHECK((twice == once) == (longestInnerRun(path, separator) < 3));
    FUZZ_CHECK(longestInnerRun(once, separator) <= (longestInnerRun(path, separator) + 1) / 2);
    QString settled = once;
    int passes = 1;
    for (QString next = twice; next != settled; next = normalize(next)) {
        settled = next;
        ++passes;
        FUZZ_CHECK(passes <= 20);
    }
    FUZZ_CHECK(longestInnerRun(settled, separator) <= 1);
    if (inputLeading > 0)
        FUZZ_CHECK(leadingRun(settled, separator) == wantedLeading);
    // A path that has nothing to collapse passes through unchanged.
    if (longestInnerRun(path, separator) <= 1 && (inputLeading == 0 || inputLeading == wantedLeading))
        FUZZ_CHECK(once == path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    checkFlavour(path, Platform::separator, Platform::leadingSeparators, NormalizeBackslashes);
    for (QChar separator : {QChar(u'\\'), QChar(u'/')}) {
        for (int leading = 0; leading <= 3; ++leading) {
            checkFlavour(path, separator, leading,
                         [&](const QString& p) { return normalizeSeparators(p, separator, leading); });
        }
    }
    return 0;
}
