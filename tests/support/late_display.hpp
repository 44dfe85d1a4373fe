#pragma once
// A display that answers late: a go-between in front of an X server of the test's own (one
// without a lock on who connects, as display_without_shm's), passing each client's requests on at
// once and, while armed, holding the server's replies and events back before the client gets
// them. The server does what it is asked when it is asked, and stamps it then; the program hears
// of it late. Stopped with the object.
//
//   qm_test::late_display late(display.name());
//   ASSERT_TRUE(late.started());
//   setenv("DISPLAY", late.name().c_str(), 1);
//   late.arm(0.3);                  // what the server sends from now on comes 0.3 s late
//   late.arm(0.0);
//   late.last_from_server();        // when the server last sent something, on GLFW's clock
#include <atomic>
#include <string>
#include <thread>

namespace qm_test {

class late_display {
public:
    explicit late_display(const std::string& server_name);
    ~late_display();
    late_display(const late_display&) = delete;
    late_display& operator=(const late_display&) = delete;

    bool started() const { return listener_ >= 0; }
    // ":N"; empty when it did not start.
    const std::string& name() const { return name_; }
    // What the server sends from now on reaches its client `seconds` late (0: at once), in order.
    void arm(double seconds) { delay_.store(seconds); }
    // When the server's last bytes came to the go-between, on GLFW's clock; 0 before any.
    double last_from_server() const { return last_from_server_.load(); }

private:
    void run(const std::string& server_name);

    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::string name_;
    std::atomic<double> delay_{0.0};
    std::atomic<double> last_from_server_{0.0};
    std::thread mover_;
};

}  // namespace qm_test
