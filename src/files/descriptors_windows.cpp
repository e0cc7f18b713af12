#include "files/descriptors.h"

#include <cstdio>

// Windows runs out of handles only far beyond what a run keeps; the C runtime's descriptors, which wrap them here,
// are the limit that counts.
std::size_t spareDescriptors() {
    return std::size_t(_getmaxstdio());
}

SpareHandles::SpareHandles(std::function<void()> release) : m_release(std::move(release)) {}

SpareHandles::~SpareHandles() = default;
