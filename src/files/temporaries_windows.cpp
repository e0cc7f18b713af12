#include "files/temporaries.h"

#include "files/windowsfiles.h"

#include <atomic>

namespace windowsfiles {
namespace {

// The hidden names of writes under way, for the console's control handler, which the system runs on a thread of
// its own while the others go on. A slot is busy while its name is being made or taken away: the handler waits for
// that, then removes what is left, and from then on no new name is made.
struct TemporarySlot {
    enum State { Free, Busy, Named, Removed };
    std::atomic<int> state{Free};
    bool folder = false;
    std::wstring path;
};
TemporarySlot temporaries[256];
std::atomic<bool> ending{false};

BOOL WINAPI removeTemporariesAndEnd(DWORD) {
    ending.store(true);
    // Files first, so that the folders holding them are empty when their turn comes.
    for (const bool folders : {false, true}) {
        for (TemporarySlot& slot : temporaries) {
            for (;;) {
                int state = slot.state.load();
                if (state == TemporarySlot::Busy) {
                    ::Sleep(1);
                    continue;
                }
                if (state == TemporarySlot::Named && slot.folder == folders &&
                    slot.state.compare_exchange_strong(state, TemporarySlot::Removed)) {
                    if (folders)
                        ::RemoveDirectoryW(slot.path.c_str());
                    else
                        ::DeleteFileW(slot.path.c_str());
                }
                break;
            }
        }
    }
    // Not handled: the system's own handler then ends the process as it would have.
    return FALSE;
}

} // namespace

int claimTemporary(const std::wstring& path, bool folder) {
    for (int i = 0; i < int(std::size(temporaries)); ++i) {
        TemporarySlot& slot = temporaries[i];
        int expected = TemporarySlot::Free;
        if (!slot.state.compare_exchange_strong(expected, TemporarySlot::Busy))
            continue;
        if (ending.load()) {
            slot.state.store(TemporarySlot::Free);
            return processEnding;
        }
        slot.folder = folder;
        slot.path = path;
        return i;
    }
    return noSlot;
}

void settleTemporary(int slot) {
    if (slot >= 0)
        temporaries[slot].state.store(TemporarySlot::Named);
}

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

std::optional<HiddenName> makeHiddenName(const QString& folder, const std::function<bool(const std::wstring&)>& make) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = hiddenTemporaryName();
        HiddenName hidden{name, systemPathIn(folder, name), noSlot};
        hidden.slot = claimTemporary(hidden.path);
        if (hidden.slot == processEnding) {
            ::SetLastError(ERROR_OPERATION_ABORTED);
            return std::nullopt;
        }
        if (make(hidden.path)) {
            settleTemporary(hidden.slot);
            return hidden;
        }
        const DWORD error = ::GetLastError();
        releaseTemporary(hidden.slot);
        ::SetLastError(error);
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace windowsfiles

using namespace windowsfiles;

int openNamelessFile(const QString& folder, const QString& whatFailed) {
    if (const QString problem = WindowsPaths::pathProblem(folder); !problem.isEmpty())
        throw Failure(whatFailed + QStringLiteral(": ") + problem + QLatin1Char('.'));
    // The system removes it when its last handle closes, however the process ends.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const HANDLE file = openPath(systemPathIn(folder, hiddenTemporaryName()), GENERIC_READ | GENERIC_WRITE | DELETE,
                                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                     CREATE_NEW, FILE_SHARE_READ | FILE_SHARE_DELETE);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            throw Failure::fromWindowsError(error, whatFailed);
        }
        const int fd = adopt(file, _O_RDWR | _O_BINARY);
        if (fd < 0)
            throw Failure::fromWindowsError(::GetLastError(), whatFailed);
        return fd;
    }
    throw Failure::fromWindowsError(ERROR_FILE_EXISTS, whatFailed);
}

void closeNamelessFile(int fd) {
    ::_close(fd);
}

QString pathOfNamelessFile(int fd) {
    // Its hidden name, which the system removes with the last handle; the other opens share deletion, as it asks.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handleOf(fd), path.data(), DWORD(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return QString::fromStdWString(path);
        }
        path.resize(length);
    }
}

void removeTemporariesOnInterrupt() {
    // Ctrl+C, Ctrl+Break, the console window closing, log-off and shut-down. A process started with Ctrl+C
    // ignored never sees it, as a POSIX shell's background job keeps SIGINT ignored.
    ::SetConsoleCtrlHandler(removeTemporariesAndEnd, TRUE);
}
