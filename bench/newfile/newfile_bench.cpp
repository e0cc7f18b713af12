// Writes small files into a fresh folder tree by one of the ways a new file can get its name, so that the system
// time of each can be compared with `cp`'s way (creating the name first, which is not atomic):
//
//   bench_newfile direct|tmpfile|rename ROOT [FILES]
//
// direct:  openat(O_CREAT | O_EXCL) under the name, write, close: a killed run leaves a partial file under the name
// tmpfile: openat(O_TMPFILE) in the folder, write, linkat under the name, close: what orvalune-cli does
// rename:  openat(O_CREAT | O_EXCL) under a hidden name, write, close, renameat2(RENAME_NOREPLACE) to the name
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s direct|tmpfile|rename ROOT [FILES]\n", argv[0]);
        return 2;
    }
    const std::string way = argv[1];
    const int files = argc > 3 ? std::atoi(argv[3]) : 15000;
    const std::vector<char> page(5000, 'x'); // the size of a typical small page
    if (::mkdir(argv[2], 0777) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    const int root = ::open(argv[2], O_RDONLY | O_DIRECTORY);
    int folder = -1;
    char name[64];
    for (int i = 0; i < files; ++i) {
        if (i % 100 == 0) { // a hundred files a folder, each folder opened once
            if (folder >= 0)
                ::close(folder);
            std::snprintf(name, sizeof name, "d%04d", i / 100);
            ::mkdirat(root, name, 0777);
            folder = ::openat(root, name, O_RDONLY | O_DIRECTORY);
        }
        std::snprintf(name, sizeof name, "page%05d.html", i);
        bool done = false;
        if (way == "tmpfile") {
            const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            done = fd >= 0 && ::write(fd, page.data(), page.size()) == ssize_t(page.size()) &&
                   ::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0;
            ::close(fd);
        } else if (way == "rename") {
            char hidden[64];
            std::snprintf(hidden, sizeof hidden, ".orvalune-%016x.tmp", unsigned(i) * 2654435761u);
            const int fd = ::openat(folder, hidden, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            done = fd >= 0 && ::write(fd, page.data(), page.size()) == ssize_t(page.size());
            ::close(fd);
            done = done && ::renameat2(folder, hidden, folder, name, RENAME_NOREPLACE) == 0;
        } else {
            const int fd = ::openat(folder, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            done = fd >= 0 && ::write(fd, page.data(), page.size()) == ssize_t(page.size());
            ::close(fd);
        }
        if (!done) {
            std::perror(name);
            return 1;
        }
    }
    return 0;
}
