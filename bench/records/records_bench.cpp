// What a run of many files keeps of each, without the run: the outputs' same-name records and the sources'
// identities for COUNT files (outputs named as `--keep-tree` names them, 1,000 folders), then a lookup of every
// hundredth. Prints the peak RSS and the time per file, so that runs of 200,000 to tens of millions can be set side by
// side without making the files.
//
//   bench_records COUNT [outputs|sources|both]
#include "batch/runrecords.h"

#include <QCoreApplication>
#include <QString>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

QString outputKey(std::uint64_t i) {
    return QStringLiteral("2049:1377/out/d%1/page-%2.htm").arg(i % 1000, 4, 10, QLatin1Char('0')).arg(i);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_records COUNT [outputs|sources|both]\n");
        return 2;
    }
    const std::uint64_t count = std::strtoull(argv[1], nullptr, 10);
    const char* which = argc > 2 ? argv[2] : "both";
    const double before = peakMiB();
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t found = 0;
    if (std::strcmp(which, "sources") != 0) {
        WrittenOutputs written;
        for (std::uint64_t i = 0; i < count; ++i) {
            // Each output is looked up before it is written, as the run does.
            found += written.find(outputKey(i)).has_value();
            written.record(outputKey(i), QStringLiteral("/src/d%1/page-%2.htm").arg(i % 1000).arg(i), 2049, i);
        }
        for (std::uint64_t i = 0; i < count; i += 100)
            found += written.find(outputKey(i)).has_value();
    }
    if (std::strcmp(which, "outputs") != 0) {
        SourceIdentities sources;
        for (std::uint64_t i = 0; i < count; ++i)
            sources.add(2049, 1000003 + i * 7);
        for (std::uint64_t i = 0; i < count; i += 100)
            found += sources.contains(2049, 1000003 + i * 7);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu files (%s): peak RSS %.1f MiB (%.1f MiB at start), %.2f s, %.2f us a file, %llu found\n",
                static_cast<unsigned long long>(count), which, peakMiB(), before, seconds,
                count ? seconds * 1e6 / double(count) : 0.0, static_cast<unsigned long long>(found));
    return 0;
}
