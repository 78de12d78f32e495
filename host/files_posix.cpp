// POSIX: the existence test and exclusive creation of output files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host.h"

// lstat, not stat: a dangling symbolic link is an entry too.
bool host_exists(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0;
}

// Device names are a Windows matter.
bool host_reserved_name(const char*) { return false; }

// O_EXCL makes the create fail for any existing entry, a symbolic link
// included, so an output file never replaces or writes through anything.
FILE* host_create_new(const char* name) {
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}
