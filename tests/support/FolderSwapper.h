// A racer for the tests of acts on folders that another process can touch:
// it swaps a folder for a link and back, again and again, on a thread of its
// own, while the act under test runs.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class FolderSwapper {
public:
    struct Swap {
        std::filesystem::path folder;  // what is swapped for the link
        std::filesystem::path aside;   // where the folder waits meanwhile
    };
    // Starts swapping: each turn takes one of `swaps` (at random, by `seed`),
    // moves its folder aside, puts a link to `target` in its place for
    // `hold`, and puts the folder back.
    FolderSwapper(std::vector<Swap> swaps, std::filesystem::path target, std::chrono::microseconds hold,
                  unsigned seed = 0)
        : m_swaps(std::move(swaps)), m_target(std::move(target)), m_hold(hold), m_seed(seed) {
        m_thread = std::thread([this] { Run(); });
    }
    ~FolderSwapper() {
        m_stop = true;
        m_thread.join();
    }
    FolderSwapper(const FolderSwapper&) = delete;
    FolderSwapper& operator=(const FolderSwapper&) = delete;

private:
    void Run() {
        std::mt19937 pick(m_seed);
        std::error_code error;
        while (!m_stop) {
            const Swap& swap = m_swaps[pick() % m_swaps.size()];
            std::filesystem::rename(swap.folder, swap.aside, error);
            if (error) continue;
            std::filesystem::create_directory_symlink(m_target, swap.folder, error);
            std::this_thread::sleep_for(m_hold);
            std::filesystem::remove(swap.folder, error);  // the link (or nothing, when the act took it)
            std::filesystem::rename(swap.aside, swap.folder, error);
        }
    }

    const std::vector<Swap> m_swaps;
    const std::filesystem::path m_target;
    const std::chrono::microseconds m_hold;
    const unsigned m_seed;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace testsupport
