#pragma once

#include "platform/window_system.h"
#include "support/error.h"

#include <functional>
#include <memory>
#include <string>

namespace orv {

// One shell per engine data folder. The first start holds an exclusive lock on "instance.lock" in the folder
// (the lock goes with the process, however it ends) and listens on the Unix socket "instance.sock" beside it;
// a later start finds the lock taken, connects, asks the running shell to bring its window to the front and
// ends. Only a peer of the same user is heard (the socket's peer credentials are checked), and the folder is the
// user's own.
class SingleInstance {
  public:
    enum class Role { Primary, Secondary };

    // Takes the folder's lock, or learns that another shell holds it. Fails when the folder cannot be used.
    static Result<std::unique_ptr<SingleInstance>> claim(const std::string& folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return role_; }

    // Primary: serves activation requests from later starts on the window system's loop, calling `activate`
    // on the main thread for each.
    Result<void> listen(platform::WindowSystem& system, std::function<void()> activate);
    // Secondary: asks the running shell to bring its window to the front; succeeds once it has answered.
    Result<void> activate_running();

  private:
    SingleInstance(Role role, int lock_fd, std::string folder);
    void on_connection();

    Role role_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::string folder_;
    platform::WindowSystem* system_ = nullptr;
    std::uint64_t watch_ = 0;
    std::function<void()> activate_;
};

} // namespace orv
