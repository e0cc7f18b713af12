#include "common/standarddescriptors.h"

// Elsewhere a closed standard handle is not reused by the next file opened.
void ensureStandardDescriptors() {}
