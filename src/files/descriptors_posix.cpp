#include "files/descriptors.h"

#include "files/posixfiles.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

thread_local std::vector<const std::function<void()>*> releasers;

// Set when waiting gave no descriptor back: the run holds too few to go on, so later opens fail at once instead of
// each waiting as long again. Cleared by the first open that a wait helps.
std::atomic<bool> starved{false};

} // namespace

std::size_t spareDescriptors() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1 << 20;
    // Those open now, less the one the listing itself holds.
    const qsizetype open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System).size();
    const std::size_t used = open > 1 ? std::size_t(open - 1) : 3;
    return limit.rlim_cur > used ? std::size_t(limit.rlim_cur - used) : 0;
}

SpareHandles::SpareHandles(std::function<void()> release) : m_release(std::move(release)) {
    releasers.push_back(&m_release);
}

SpareHandles::~SpareHandles() {
    std::erase(releasers, &m_release);
}

namespace posixfiles {

int openRetrying(const std::function<int()>& open) {
    int fd = open();
    const auto short_ = [&] { return fd < 0 && (errno == EMFILE || errno == ENFILE); };
    if (!short_())
        return fd;
    // Other threads close theirs as their files end: a few short waits give them the time.
    const int attempts = starved.load(std::memory_order_relaxed) ? 1 : 50;
    for (int attempt = 0; short_() && attempt < attempts; ++attempt) {
        for (const std::function<void()>* release : releasers)
            (*release)();
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt, 20) * 5));
        fd = open();
    }
    const int error = errno;
    starved.store(short_(), std::memory_order_relaxed);
    errno = error;
    return fd;
}

} // namespace posixfiles
