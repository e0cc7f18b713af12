#pragma once

#include <cstddef>
#include <functional>

// Descriptors are a limited resource (ulimit -n): what keeps handles for later sizes its keep from what is left, and
// gives them back when an open finds none left.

// How many more files the process may have open at once: its limit less what it has open now.
std::size_t spareDescriptors();

// While it lives, `release` is called on this thread when an open finds the process out of descriptors, to close
// the handles it keeps for later; the open is then tried again.
class SpareHandles {
public:
    explicit SpareHandles(std::function<void()> release);
    ~SpareHandles();
    SpareHandles(const SpareHandles&) = delete;
    SpareHandles& operator=(const SpareHandles&) = delete;

private:
    std::function<void()> m_release;
};
