#include "common/standarddescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void ensureStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower numbers are open by now, so the open takes exactly this one. It is opened the wrong way round, so
        // that using the stream still fails as on a closed descriptor (EBADF).
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened != fd)
            ::_exit(127); // without a place for them, reports could land in a user's file
    }
}
