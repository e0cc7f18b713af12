#pragma once

#include "batch/changetagcase.h"
#include "textwalk/linepairs.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

struct TextFormat;

// What a comparison of a source's lines before and after its conversion hands on, and how it is steered.
struct LineComparison {
    // Before each walk, with the format the walk reads: whatever came before is to be dropped.
    std::function<void(const TextFormat& format)> restart;
    // Every pair of lines, in order.
    LinePairs::Pair pair;
    // Both texts whole, in place of the pairs, when they turn out not to have equally many lines.
    std::function<void(const QString& before, const QString& after)> whole;
    // Once it holds true the comparison ends soon, throwing ComparisonStopped.
    const std::atomic<bool>* stop = nullptr;
    // The source's bytes the walk has read so far, counted as it reads them.
    std::atomic<std::int64_t>* bytesRead = nullptr;
};

struct ComparisonStopped {};

// Compares the lines of the source before and after the conversion ChangeTagCase would make, as the walk reads and
// writes them; nothing is written. False for a file that is not text; `format` is the one the text was converted in.
// Throws Failure for a source that cannot be read or is not converted.
bool CompareLines(const QString& sourcePath, CaseMode mode, const QString& ansiCodePage, TagScope scope,
                  const LineComparison& comparison, TextFormat& format);
