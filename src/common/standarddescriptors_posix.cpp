#include "common/standarddescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void ensureStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower numbers are open by now, so the open takes exactly this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd)
            ::_exit(127); // without a place for them, reports could land in a user's file
    }
}
