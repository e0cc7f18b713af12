#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

// The threads of a run. Each does its own work (a batch's jobs), and whenever it has none at hand it reads and walks
// pieces of the large files that the others are converting: many large files side by side start no walkers of their
// own, and one large file still has every thread of the run.
class WalkPool {
public:
    // What has pieces for other threads to read or walk: a large file's pipeline.
    class Offer {
    public:
        // Reads or walks one piece; false when none waits.
        virtual bool helpOnce() = 0;

    protected:
        ~Offer() = default;
    };

    // Starts up to `threads` threads, each running `work` and then helping until the pool ends. Throws
    // std::system_error when not one could be started.
    WalkPool(std::size_t threads, std::function<void()> work = {});
    // Ends the pool: the threads go once the work of every one of them is done (which may still offer pieces). An
    // offer from outside the pool is withdrawn before.
    ~WalkPool();
    WalkPool(const WalkPool&) = delete;
    WalkPool& operator=(const WalkPool&) = delete;

    std::size_t size() const { return m_started; }
    // The pool whose thread this is, or null.
    static WalkPool* ofThisThread();

    void offer(Offer& offer);
    // Once it returns, no thread is in the offer's helpOnce() or enters it again.
    void withdraw(Offer& offer);
    // A piece waits: an idle thread comes to look.
    void wake();
    // Walks what others offer until nothing waits: for a thread between two of its own jobs.
    void helpWhileOffered();

private:
    struct Entry {
        Offer* offer;
        int visitors = 0;
        bool withdrawn = false;
    };
    void run();
    // Visits the offers once, round the list; true when one of them had a piece.
    bool helpAny(std::unique_lock<std::mutex>& lock);

    std::function<void()> m_work;
    std::mutex m_mutex;
    std::condition_variable m_changed; // for the idle threads: a piece waits, or the pool ends
    std::condition_variable m_left;    // for withdraw(): a visitor has left
    std::list<Entry> m_offers;         // stable while a visitor holds an entry unlocked
    std::atomic<std::size_t> m_offerCount{0};
    std::uint64_t m_wakes = 0;
    std::size_t m_working = 0; // threads still in their own work
    bool m_ending = false;
    std::vector<std::thread> m_threads;
    std::atomic<std::size_t> m_started{0};
};
