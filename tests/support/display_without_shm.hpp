#pragma once
// An X server of the test's own (Xvfb) with GLX and without shared memory, as a display over a
// network is: a program's GL pictures reach it only through its connection, and a buffer swap
// returns before the server has the picture. Stopped with the object.
//
//   qm_test::display_without_shm display(folder.path());
//   ASSERT_TRUE(display.started());
//   setenv("DISPLAY", display.name().c_str(), 1);
//   const auto held_at = display.hold(1.5);   // no other client's request is done for 1.5 s
//   display.wait_until_let_go();
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quillmere::tools {
class child_process;
}

namespace qm_test {

class display_without_shm {
public:
    // The server's output goes to a file in `log_folder`.
    explicit display_without_shm(const std::filesystem::path& log_folder);
    ~display_without_shm();
    display_without_shm(const display_without_shm&) = delete;
    display_without_shm& operator=(const display_without_shm&) = delete;

    bool started() const { return server_ != nullptr; }
    // ":N"; empty when no server started.
    const std::string& name() const { return name_; }

    // Another client holds the display (a server grab) for `seconds`, from a thread of its own:
    // the server does nothing any other client asks meanwhile. Returns once it is held, with the
    // X server's time it was; none when it could not be.
    std::optional<unsigned long> hold(double seconds);
    void wait_until_let_go();

private:
    std::unique_ptr<quillmere::tools::child_process> server_;
    std::string name_;
    std::thread holder_;
};

}  // namespace qm_test
