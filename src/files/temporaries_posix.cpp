#include "files/temporaries.h"

#include "files/posixfiles.h"

#include <QScopeGuard>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posixfiles {
namespace {

// The hidden names of writes under way, for the signal handler, which may run on any thread at any moment; so the
// slots change by atomic operations only. A slot is busy while its name is being made or taken away: the handler
// waits for that, then removes what is left, and from then on no new name is made.
struct TemporarySlot {
    enum State { Free, Busy, Named, Removed };
    std::atomic<int> state{Free};
    std::atomic<pid_t> thread{0};
    int folder = -1;
    int removeFlags = 0; // AT_REMOVEDIR for a folder
    char name[64] = {};
};
TemporarySlot temporaries[256];
std::atomic<bool> ending{false};

constexpr int interruptingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void removeTemporariesAndEnd(int signal) {
    const int savedErrno = errno;
    ending.store(true);
    const pid_t self = ::gettid();
    // Files first, so that the folders holding them are empty when their turn comes.
    for (const int pass : {0, AT_REMOVEDIR}) {
        for (TemporarySlot& slot : temporaries) {
            for (;;) {
                int state = slot.state.load();
                // A name this very thread was making or taking away may hold the user's old file: it stays.
                if (state == TemporarySlot::Busy && slot.thread.load() != self)
                    continue;
                if (state == TemporarySlot::Named && slot.removeFlags == pass &&
                    slot.state.compare_exchange_strong(state, TemporarySlot::Removed))
                    ::unlinkat(slot.folder, slot.name, pass);
                break;
            }
        }
    }
    errno = savedErrno;
    // The handler was installed to run once: the signal, raised again, ends the process as it would have.
    ::raise(signal);
}

} // namespace

// Claims a slot before `name` is made; then settleTemporary or releaseTemporary. Gives processEnding when the name
// must not be made at all, noSlot when every slot is taken (the name is then not removed on a signal).
int claimTemporary(int folder, const QByteArray& name, int removeFlags) {
    if (name.size() >= qsizetype(sizeof temporaries[0].name))
        return noSlot;
    for (int i = 0; i < int(std::size(temporaries)); ++i) {
        TemporarySlot& slot = temporaries[i];
        int expected = TemporarySlot::Free;
        if (!slot.state.compare_exchange_strong(expected, TemporarySlot::Busy))
            continue;
        if (ending.load()) {
            slot.state.store(TemporarySlot::Free);
            return processEnding;
        }
        slot.thread.store(::gettid());
        slot.folder = folder;
        slot.removeFlags = removeFlags;
        std::memcpy(slot.name, name.constData(), std::size_t(name.size()) + 1);
        return i;
    }
    return noSlot;
}

void settleTemporary(int slot) {
    if (slot >= 0)
        temporaries[slot].state.store(TemporarySlot::Named);
}

// Before the name is taken away. False when the handler has removed it already.
bool reclaimTemporary(int slot) {
    if (slot < 0)
        return true;
    int expected = TemporarySlot::Named;
    return temporaries[slot].state.compare_exchange_strong(expected, TemporarySlot::Busy);
}

void releaseTemporary(int& slot) {
    if (slot >= 0)
        temporaries[slot].state.store(TemporarySlot::Free);
    slot = noSlot;
}

std::optional<HiddenName> makeHiddenName(int folder, const std::function<bool(const QByteArray&)>& make) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        HiddenName hidden{native(hiddenTemporaryName()), noSlot};
        hidden.slot = claimTemporary(folder, hidden.name);
        if (hidden.slot == processEnding) {
            errno = EINTR;
            return std::nullopt;
        }
        if (make(hidden.name)) {
            settleTemporary(hidden.slot);
            return hidden;
        }
        const int error = errno;
        releaseTemporary(hidden.slot);
        errno = error;
        if (error != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

bool renameWithoutReplacing(int folder, const QByteArray& from, const QByteArray& to) {
    if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    struct stat info {};
    if (::fstatat(folder, to.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && ::renameat(folder, from.constData(), folder, to.constData()) == 0;
}

} // namespace posixfiles

using namespace posixfiles;

int openNamelessFile(const QString& folder, const QString& whatFailed) {
    const QByteArray name = native(folder);
    if (!usable(name))
        throw Failure::fromErrno(ENOENT, whatFailed);
    const int fd = openRetrying([&] { return ::open(name.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
    if (fd >= 0)
        return fd;
    if (errno == EMFILE || errno == ENFILE)
        throw Failure::fromErrno(errno, whatFailed);
    // A file system without anonymous files, or a folder this user may not write or that cannot be written at all:
    // one in memory, which has no name to leave behind either.
    const int inMemory = ::memfd_create("orvalune", MFD_CLOEXEC);
    if (inMemory < 0)
        throw Failure::fromErrno(errno, whatFailed);
    return inMemory;
}

void closeNamelessFile(int fd) {
    ::close(fd);
}

QString pathOfNamelessFile(int fd) {
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

void removeTemporariesOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : interruptingSignals) {
        struct sigaction previous {};
        // A signal the caller's parent set to be ignored stays ignored, as a shell's "nohup" expects.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}
