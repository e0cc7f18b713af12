#include "common/standarddescriptors.h"

#include <cstdio>
#include <initializer_list>

#include <fcntl.h>
#include <io.h>

// A closed standard handle is not reused by the next file opened here. The runtime's text mode would write "\r\n"
// for "\n" and end a read at Ctrl+Z: the streams carry the files' own bytes, as on Linux.
void ensureStandardDescriptors() {
    for (FILE* stream : {stdin, stdout, stderr})
        ::_setmode(::_fileno(stream), _O_BINARY);
}
