/*
 * Runs a fixed set of threads that each do their own work and then serve the offers other code
 * registers. An offer's helpOnce() is called with the mutex released. Each list entry counts its
 * visitors, so withdraw() can wait until no thread is inside that offer. A helped offer moves to
 * the back, so offers take turns. Idle threads sleep on m_changed until wake() bumps m_wakes, or
 * until the pool ends with no thread left in its own work.
 */
#include "textwalk/walkpool.h"

#include <algorithm>
#include <system_error>

namespace {
thread_local WalkPool* thisThreadsPool = nullptr;
}

WalkPool::WalkPool(std::size_t threads, std::function<void()> work) : m_work(std::move(work)) {
    // Told before the first thread runs, which may size a pipeline by it at once.
    m_started = threads;
    m_threads.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        try {
            {
                const std::lock_guard lock(m_mutex);
                // The thread is counted before it exists, so one that finishes its work at once
                // cannot bring m_working to zero while others are still to start.
                ++m_working;
            }
            m_threads.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            {
                const std::lock_guard lock(m_mutex);
                --m_working;
            }
            // Fewer threads than asked for: those the system granted do all the work.
            m_started = m_threads.size();
            if (m_threads.empty())
                throw;
            break;
        }
    }
}

WalkPool::~WalkPool() {
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

WalkPool* WalkPool::ofThisThread() {
    return thisThreadsPool;
}

void WalkPool::run() {
    // Lets code inside the work reach this pool through ofThisThread().
    thisThreadsPool = this;
    if (m_work)
        m_work();
    std::unique_lock lock(m_mutex);
    if (--m_working == 0)
        m_changed.notify_all();
    // Offers come only from the threads' own work: once all of it is done and the pool ends, none will.
    const auto over = [&] { return m_ending && m_working == 0; };
    for (;;) {
        // Read before helpAny, which drops the lock. A wake() during helpOnce then changes
        // m_wakes, so the wait returns at once instead of missing it.
        const std::uint64_t seen = m_wakes;
        if (helpAny(lock))
            continue;
        if (over())
            return;
        m_changed.wait(lock, [&] { return over() || m_wakes != seen; });
    }
}

bool WalkPool::helpAny(std::unique_lock<std::mutex>& lock) {
    for (auto it = m_offers.begin(); it != m_offers.end(); ++it) {
        if (it->withdrawn)
            continue;
        ++it->visitors;
        lock.unlock();
        const bool helped = it->offer->helpOnce();
        lock.lock();
        if (--it->visitors == 0 && it->withdrawn)
            m_left.notify_all();
        if (helped) {
            // The others' turn first next time.
            m_offers.splice(m_offers.end(), m_offers, it);
            return true;
        }
    }
    return false;
}

void WalkPool::offer(Offer& offer) {
    const std::lock_guard lock(m_mutex);
    m_offers.push_back({&offer});
    ++m_offerCount;
}

void WalkPool::withdraw(Offer& offer) {
    std::unique_lock lock(m_mutex);
    const auto it = std::find_if(m_offers.begin(), m_offers.end(), [&](const Entry& e) { return e.offer == &offer; });
    if (it == m_offers.end())
        return;
    it->withdrawn = true;
    // helpAny drops the lock inside helpOnce, so the entry stays in the list until its last
    // visitor has left.
    m_left.wait(lock, [&] { return it->visitors == 0; });
    m_offers.erase(it);
    --m_offerCount;
}

void WalkPool::wake() {
    {
        const std::lock_guard lock(m_mutex);
        ++m_wakes;
    }
    m_changed.notify_one();
}

void WalkPool::helpWhileOffered() {
    // The atomic count lets a thread with nothing offered return without taking the mutex.
    if (m_offerCount == 0)
        return;
    std::unique_lock lock(m_mutex);
    while (helpAny(lock)) {
    }
}
