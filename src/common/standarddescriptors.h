#pragma once

// Opens descriptors 0, 1 and 2 onto the null device where they are closed, so that no file opened later gets one of
// their numbers and receives what was meant for the terminal. Each is opened for the other direction, so that using
// it still fails as a closed one would. On Windows it puts them in binary mode instead. Call it first thing in main,
// before anything opens a file.
void ensureStandardDescriptors();
