#include "files/descriptors.h"

#include "files/posixfiles.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

thread_local std::vector<const std::function<void()>*> releasers;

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
    // Other threads close theirs as their files end: a few short waits give them the time.
    for (int attempt = 0; fd < 0 && (errno == EMFILE || errno == ENFILE) && attempt < 50; ++attempt) {
        for (const std::function<void()>* release : releasers)
            (*release)();
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt, 20) * 5));
        fd = open();
    }
    return fd;
}

} // namespace posixfiles
