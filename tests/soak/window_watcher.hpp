#pragma once
// A second X client on the display, as a desktop's panel or a screen reader would be: it watches
// a window for property and structure changes and reads its properties, on a connection and a
// thread of its own, until it goes.
#include <atomic>
#include <cstddef>
#include <thread>

namespace qm_test {

class window_watcher {
public:
    explicit window_watcher(unsigned long x_window);
    ~window_watcher();
    window_watcher(const window_watcher&) = delete;
    window_watcher& operator=(const window_watcher&) = delete;
    // How many times it has read the window's properties.
    std::size_t looks() const { return looks_; }

private:
    void watch(unsigned long x_window);

    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> looks_{0};
    std::thread thread_;
};

}  // namespace qm_test
