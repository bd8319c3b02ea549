#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include <gio/gio.h>

namespace orv::platform::gtk {

// The desktop's network as GLib's network monitor sees it (netlink on Linux, or NetworkManager through its
// portal): each watch hears of every change, with whether a network is available. Main thread only.
class NetworkWatch {
  public:
    NetworkWatch() = default;
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

    std::uint64_t watch(std::function<void(bool available)> changed);
    void unwatch(std::uint64_t watch);

  private:
    static void on_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);

    GNetworkMonitor* monitor_ = nullptr; // the process's default monitor, connected on the first watch
    gulong handler_ = 0;
    std::map<std::uint64_t, std::function<void(bool)>> watches_;
    std::uint64_t next_ = 1;
};

} // namespace orv::platform::gtk
