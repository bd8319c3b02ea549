#pragma once

#include "platform/window_system.h"

#include <cstdint>
#include <gio/gio.h>
#include <optional>

namespace orv::platform::gtk {

// The application's entry in docks and task managers: progress, a count badge and an urgent mark, announced
// as the launcher-entry signal (com.canonical.Unity.LauncherEntry.Update) on the session bus. Every
// announcement carries the whole state, because a dock that starts later keeps only the latest one. Without
// a session bus (a desktop without a dock) the values are kept and nothing is sent.
class LauncherEntry {
  public:
    LauncherEntry() = default;
    ~LauncherEntry();
    LauncherEntry(const LauncherEntry&) = delete;
    LauncherEntry& operator=(const LauncherEntry&) = delete;

    // `progress` is 0 to 100; a status without a progress keeps the last progress, a progress without a
    // status shows it as normal progress unless a status is already set.
    void set_progress(std::optional<ProgressStatus> status, std::optional<std::uint64_t> progress);
    // Nothing or 0 removes the badge.
    void set_count(std::optional<std::int64_t> count);
    void set_urgent(bool urgent);

  private:
    void announce();

    GDBusConnection* bus_ = nullptr;
    bool bus_asked_ = false;
    ProgressStatus status_ = ProgressStatus::Hidden;
    double progress_ = 0;
    std::int64_t count_ = 0;
    bool urgent_ = false;
};

} // namespace orv::platform::gtk
