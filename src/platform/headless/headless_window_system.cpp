/*
 * Plays a desktop in memory: an event loop around poll, a list of monitors, and a map of window
 * states that setters change and getters read, with no display involved. Other code hands work to
 * the loop through post, post_after and emit, which fill a queue or a timer map under queue_mutex_
 * and wake the poll through an eventfd; turn then runs it. A setter changes the state at once,
 * while the events it emits wait in the queue, so a handler may find newer state than its event
 * tells of. The window map has no lock and belongs to the loop's thread.
 */
#include "platform/headless/headless_window_system.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/window_bounds.h"
#include "support/fatal.h"

namespace orv::platform {
namespace {

// The frame of a standard decorated window at 100 %: borders of 8 pixels and a 31-pixel caption.
constexpr FrameExtents standard_frame_at_100{8, 8, 31, 8};

// Rounds to the nearest pixel, halves away from zero: a 31-pixel caption at 1.5 is 46.5 and
// becomes 47.
std::int32_t scaled(std::int32_t value, double scale) {
    return static_cast<std::int32_t>(std::lround(value * scale));
}

// What is left of a length inside its frame: 1040 less 39 is 1001. A length no larger than the
// frame gives 0, where the unsigned subtraction would wrap round to a huge value.
std::uint32_t less_frame(std::uint32_t size, std::int32_t frame) {
    return size > static_cast<std::uint32_t>(frame) ? size - static_cast<std::uint32_t>(frame) : 0;
}

// Joins several lambdas into one callable for std::visit. An alternative of the variant that no
// lambda accepts fails to compile, so a new kind of change cannot be forgotten in change_window.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// The right and bottom edges are outside: with a 1920-pixel monitor at 0, x = 1919 is inside and
// 1920 belongs to a neighbour that starts there. The sums are made in 64 bits because position
// plus size can exceed 32.
bool contains(const PhysicalRect& rect, PhysicalPosition point) {
    return point.x >= rect.position.x && point.y >= rect.position.y &&
           point.x < rect.position.x + static_cast<std::int64_t>(rect.size.width) &&
           point.y < rect.position.y + static_cast<std::int64_t>(rect.size.height);
}

} // namespace

// The constructing thread becomes the one run insists on. The eventfd is non-blocking, so reading
// it can never stall the loop.
HeadlessWindowSystem::HeadlessWindowSystem()
    : main_thread_(std::this_thread::get_id()), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // The work area is 40 pixels shorter than the bounds, which gives maximized and fullscreen
    // windows different heights.
    monitors_.push_back(Monitor{
        .name = "HEADLESS-1",
        .bounds = {{0, 0}, {1920, 1080}},
        .work_area = PhysicalRect{{0, 0}, {1920, 1040}},
        .scale_factor = 1.0,
    });
}

HeadlessWindowSystem::~HeadlessWindowSystem() {
    if (wake_fd_ >= 0)
        close(wake_fd_);
}

// Replaces the list alone: windows keep their rectangles and get no event, and later lookups use
// the new monitors. The first entry counts as the primary one.
void HeadlessWindowSystem::set_monitors(std::vector<Monitor> monitors) { monitors_ = std::move(monitors); }

void HeadlessWindowSystem::set_desktop_theme(Theme theme) {
    if (theme == desktop_theme_)
        return;
    desktop_theme_ = theme;
    // Under an application theme the desktop's change shows nowhere.
    if (app_theme_)
        return;
    // Windows with a theme of their own keep it and are not told.
    for (const auto& [id, window] : windows_) {
        if (!window.description.theme)
            emit(id, event::ThemeChanged{theme});
    }
}

// Holds the lock just long enough to take one task. The caller runs it unlocked, so the task can
// itself call post, which takes the same mutex.
bool HeadlessWindowSystem::take_task(Task& task) {
    std::lock_guard lock(queue_mutex_);
    if (queue_.empty())
        return false;
    task = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

// Adds one to the eventfd's counter, which makes the poll in turn return. Several wakes before the
// next read merge into one. The result can be ignored, as a write refused because the counter is
// full means that it is readable already.
void HeadlessWindowSystem::wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wake_fd_, &one, sizeof one);
}

// Runs what is queued without waiting and without looking at watched descriptors, and returns how
// many tasks ran. Tasks posted by these tasks run too; timers that fall due meanwhile wait for the
// next call.
std::size_t HeadlessWindowSystem::run_pending() {
    {
        std::lock_guard lock(queue_mutex_);
        queue_due_timers();
    }
    std::size_t count = 0;
    Task task;
    while (take_task(task)) {
        task();
        // Lets go of the finished task's captures now and not when the next one is taken.
        task = nullptr;
        ++count;
    }
    return count;
}

// Moves expired timers to the back of the queue, earliest deadline first. It returns the
// milliseconds until the next one, or -1 when none is left, which poll understands as no time
// limit. The caller must hold queue_mutex_.
int HeadlessWindowSystem::queue_due_timers() {
    const auto now = std::chrono::steady_clock::now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
        queue_.push_back(std::move(timers_.begin()->second));
        timers_.erase(timers_.begin());
    }
    if (timers_.empty())
        return -1;
    // Rounded up: with 0.4 ms to go, a result of 0 would make the loop spin without sleeping until
    // the deadline.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first - now).count());
}

// One round of the loop: waits for at most timeout_ms (negative: without limit), calls the ready
// descriptors' callbacks, then runs tasks until the queue is empty. Returns false once quit has
// been asked for.
bool HeadlessWindowSystem::turn(int timeout_ms) {
    {
        std::lock_guard lock(queue_mutex_);
        if (quit_requested_)
            return false;
        const int next_timer = queue_due_timers();
        // Queued work means no waiting at all; otherwise the nearer of the caller's limit and the
        // next timer counts. A limit of -1 with a timer in 30 ms waits 30, and a limit of 10 with
        // the same timer waits 10.
        if (!queue_.empty())
            timeout_ms = 0;
        else if (next_timer >= 0 && (timeout_ms < 0 || next_timer < timeout_ms))
            timeout_ms = next_timer;
    }
    // The wake descriptor takes index 0, so fds[i] belongs to ids[i - 1]. The ids are copied
    // because callbacks may add or remove watches while the results are gone through.
    std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
    std::vector<std::uint64_t> ids;
    for (const auto& [id, watch] : watches_) {
        short events = POLLIN;
        if (watch.interest == FdInterest::ReadWrite)
            events |= POLLOUT;
        fds.push_back({watch.fd, events, 0});
        ids.push_back(id);
    }
    poll(fds.data(), fds.size(), timeout_ms);
    // Reading sets the counter back to zero, without which each later poll would return at once.
    // It is done before the queue is emptied, so a post that comes after the read wakes the next
    // poll.
    if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto got = read(wake_fd_, &count, sizeof count);
    }
    {
        std::lock_guard lock(queue_mutex_);
        // Timers that ran out during the wait join this round's tasks.
        queue_due_timers();
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        // A callback may have removed this watch (or others) meanwhile.
        auto it = watches_.find(ids[i - 1]);
        if (it == watches_.end())
            continue;
        // Called through a copy, since a callback may remove its own watch and with it the stored
        // function.
        auto callback = it->second.on_ready;
        callback(FdReady{(fds[i].revents & POLLIN) != 0, (fds[i].revents & POLLOUT) != 0,
                         (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0});
    }
    Task task;
    while (take_task(task)) {
        task();
        task = nullptr;
        // Checked after each task, so quit takes effect before the next one; what is still queued
        // stays there.
        std::lock_guard lock(queue_mutex_);
        if (quit_requested_)
            return false;
    }
    std::lock_guard lock(queue_mutex_);
    return !quit_requested_;
}

// Runs turns until quit. The start task goes to the front of the queue, ahead of tasks posted
// before the loop began.
void HeadlessWindowSystem::run(Task on_started) {
    if (!on_main_thread())
        fatal("the event loop must run on the thread that created the window system");
    {
        std::lock_guard lock(queue_mutex_);
        queue_.push_front(std::move(on_started));
    }
    try {
        while (turn(-1)) {
        }
    } catch (...) {
        // A task or an event handler failed and nothing handled it: the main thread's failure, reported
        // where the loop runs, as on the desktop.
        fatal_unhandled_exception();
    }
}

// The flag is not cleared here, so a later turn returns false before doing any work.
void HeadlessWindowSystem::quit() {
    {
        std::lock_guard lock(queue_mutex_);
        quit_requested_ = true;
    }
    wake();
}

// Can be called from other threads, as the queue is locked and the loop is woken. The lock is
// released before the wake, so the woken loop does not have to wait for it.
void HeadlessWindowSystem::post(Task task) {
    {
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(std::move(task));
    }
    wake();
}

void HeadlessWindowSystem::post_after(std::chrono::milliseconds delay, Task task) {
    {
        std::lock_guard lock(queue_mutex_);
        // A negative delay counts as zero and makes the task due at the next look at the timers.
        timers_.emplace(std::chrono::steady_clock::now() + std::max(delay, std::chrono::milliseconds(0)),
                        std::move(task));
    }
    // A loop waiting without a time limit learns of the new deadline.
    wake();
}

// Registers a descriptor for the next poll. The watch does not own it: unwatch_fd drops the entry
// and leaves the descriptor open. There is no lock and no wake here, so this is for the loop's own
// thread.
std::uint64_t HeadlessWindowSystem::watch_fd(int fd, FdInterest interest, FdCallback on_ready) {
    auto id = next_watch_++;
    watches_.emplace(id, FdWatch{fd, interest, std::move(on_ready)});
    return id;
}

void HeadlessWindowSystem::set_fd_interest(std::uint64_t watch, FdInterest interest) {
    if (auto it = watches_.find(watch); it != watches_.end())
        it->second.interest = interest;
}

void HeadlessWindowSystem::unwatch_fd(std::uint64_t watch) { watches_.erase(watch); }

bool HeadlessWindowSystem::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void HeadlessWindowSystem::set_event_handler(EventHandler handler) { handler_ = std::move(handler); }

// Queues the event for the handler that is set when the task runs. The window is not looked up,
// which is what lets Destroyed arrive after the window has left the map.
void HeadlessWindowSystem::emit(WindowId id, WindowEvent event) {
    post([this, id, event = std::move(event)] {
        if (handler_)
            handler_(id, event);
    });
}

std::vector<Monitor> HeadlessWindowSystem::monitors() { return monitors_; }

Theme HeadlessWindowSystem::desktop_theme() { return desktop_theme_; }

// The window's own theme comes first, then the application's, then the desktop's.
std::optional<Theme> HeadlessWindowSystem::window_theme(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return std::nullopt;
    return it->second.description.theme.value_or(app_theme_.value_or(desktop_theme_));
}

// Compares the themes in effect before and after, not the settings: choosing dark for the
// application on a dark desktop reports nothing.
void HeadlessWindowSystem::set_app_theme(std::optional<Theme> theme) {
    const Theme before = app_theme_.value_or(desktop_theme_);
    app_theme_ = theme;
    const Theme after = app_theme_.value_or(desktop_theme_);
    if (before == after)
        return;
    std::vector<WindowId> following;
    for (const auto& [id, window] : windows_) {
        if (!window.description.theme)
            following.push_back(id);
    }
    for (WindowId id : following) {
        if (windows_.contains(id)) // an earlier handler call may have destroyed it
            emit(id, event::ThemeChanged{after});
    }
}

std::optional<Monitor> HeadlessWindowSystem::primary_monitor() {
    if (monitors_.empty())
        return std::nullopt;
    return monitors_.front();
}

FrameExtents HeadlessWindowSystem::standard_frame(double scale_factor) { return standard_frame_for(scale_factor); }

// Each side is rounded on its own: at 1.5 the borders are 12 and the caption 47.
FrameExtents HeadlessWindowSystem::standard_frame_for(double scale_factor) {
    return {scaled(standard_frame_at_100.left, scale_factor), scaled(standard_frame_at_100.right, scale_factor),
            scaled(standard_frame_at_100.top, scale_factor), scaled(standard_frame_at_100.bottom, scale_factor)};
}

// Undecorated and fullscreen windows have no frame. Otherwise the scale is that of the monitor
// under the window's outer corner, so moving a window to another monitor can change its frame.
FrameExtents HeadlessWindowSystem::frame_of(const WindowState& window) const {
    if (!window.description.decorations || window.fullscreen)
        return {};
    auto monitor = window_monitor_at(window.outer_position);
    return standard_frame_for(monitor ? monitor->scale_factor : 1.0);
}

// The maximum is applied last and wins when the two conflict: a minimum of 800 with a maximum of
// 600 gives 600.
PhysicalSize HeadlessWindowSystem::clamp_to_limits(const WindowState& window, PhysicalSize size) const {
    if (window.min_size) {
        size.width = std::max(size.width, window.min_size->width);
        size.height = std::max(size.height, window.min_size->height);
    }
    if (window.max_size) {
        size.width = std::min(size.width, window.max_size->width);
        size.height = std::min(size.height, window.max_size->height);
    }
    return size;
}

// A position outside all monitors still gets the first one, so the result is empty just when there
// are no monitors. Where monitors overlap, the earlier in the list is taken.
std::optional<Monitor> HeadlessWindowSystem::window_monitor_at(PhysicalPosition position) const {
    for (const auto& monitor : monitors_) {
        if (contains(monitor.bounds, position))
            return monitor;
    }
    if (monitors_.empty())
        return std::nullopt;
    return monitors_.front();
}

// The one place that reports focus: the old window's loss is queued before the new window's gain.
// Passing no id takes the focus from all windows.
void HeadlessWindowSystem::set_focus(std::optional<WindowId> id) {
    if (focused_ == id)
        return;
    if (focused_)
        emit(*focused_, event::Focused{false});
    focused_ = id;
    if (focused_) {
        // The user has turned to the window: a request for attention has been answered.
        if (auto it = windows_.find(*focused_); it != windows_.end())
            it->second.attention.reset();
        emit(*focused_, event::Focused{true});
    }
}

// Being minimized is left out on purpose of this test, since focus brings such a window back
// first.
bool HeadlessWindowSystem::can_take_focus(const WindowState& window) const {
    return window.visible && window.description.focusable;
}

// At 100 % a decorated window of 800 x 600 measures 816 x 639 outside: 8 + 8 across and 31 + 8
// down.
PhysicalSize HeadlessWindowSystem::outer_size_of(const WindowState& window) const {
    auto frame = frame_of(window);
    return PhysicalSize{window.inner_size.width + static_cast<std::uint32_t>(frame.left + frame.right),
                        window.inner_size.height + static_cast<std::uint32_t>(frame.top + frame.bottom)};
}

Result<WindowId> HeadlessWindowSystem::create_window(const WindowDescription& given) {
    // Bounded as the desktop's window system bounds it (window_bounds.h).
    const WindowDescription description = bounded_description(given);
    WindowState window;
    window.description = description;
    window.min_size = description.min_inner_size;
    window.max_size = description.max_inner_size;
    // Needs min_size and max_size to be set already, as the limits are read from the window.
    window.inner_size = clamp_to_limits(window, description.inner_size);
    // Without a described position the window opens at the corner of the primary work area.
    if (description.outer_position) {
        window.outer_position = *description.outer_position;
    } else if (auto primary = primary_monitor()) {
        auto area = primary->work_area.value_or(primary->bounds);
        window.outer_position = area.position;
    }
    window.visible = description.visible;
    window.maximized = description.maximized;
    window.fullscreen = description.fullscreen;
    WindowId id = next_id_++;
    // Differs from id to id and is not 0, which is what container gives for an unknown window.
    window.container = 0x100000 + id;
    windows_.emplace(id, std::move(window));
    // A window that opens maximized or fullscreen remembers the described rectangle for its restore; it
    // opens in place, so there is no change to report.
    if (description.maximized || description.fullscreen) {
        // The state was moved into the map above, so the stored one is changed from here on. The
        // restore rectangle has to be set before target_geometry, which otherwise returns the
        // current rectangle unchanged.
        auto& created = windows_.at(id);
        created.restore = PhysicalRect{created.outer_position, created.inner_size};
        auto [position, size] = target_geometry(created);
        created.outer_position = position;
        created.inner_size = size;
    }
    // All three are needed; a hidden window opens without taking the focus from another.
    if (description.visible && description.focus && description.focusable)
        set_focus(id);
    return id;
}

// The window leaves the map first, so its handler sees Destroyed when lookups of the id already
// fail. The focus is cleared directly, without a Focused event for a window that is gone.
void HeadlessWindowSystem::destroy_window(WindowId id) {
    if (windows_.erase(id) == 0)
        return;
    if (focused_ == id)
        focused_.reset();
    emit(id, event::Destroyed{});
}

// Calls the handler before returning, where request_close goes through the queue. Neither destroys
// the window: that is left to whoever handles the event.
void HeadlessWindowSystem::report_close_request(WindowId id) {
    if (windows_.contains(id) && handler_)
        handler_(id, event::CloseRequested{});
}

void HeadlessWindowSystem::request_close(WindowId id) {
    post([this, id] {
        // Looked up when the task runs, because the window may have been destroyed since the
        // request.
        if (windows_.contains(id) && handler_)
            handler_(id, event::CloseRequested{});
    });
}

// A user cannot resize a window that is not resizable, whereas a program can through
// set_inner_size. Both are held to the size limits.
void HeadlessWindowSystem::user_resize(WindowId id, PhysicalSize requested) {
    post([this, id, requested] {
        auto it = windows_.find(id);
        if (it == windows_.end() || !it->second.description.resizable)
            return;
        set_inner_size(id, requested);
    });
}

void HeadlessWindowSystem::user_move(WindowId id, PhysicalPosition position) {
    post([this, id, position] { set_outer_position(id, position); });
}

void HeadlessWindowSystem::user_focus(WindowId id) {
    post([this, id] { focus(id); });
}

void HeadlessWindowSystem::user_drag(WindowId id, event::FileDrag drag) {
    post([this, id, drag = std::move(drag)] {
        auto it = windows_.find(id);
        if (it == windows_.end() || !it->second.description.file_drops || !handler_)
            return;
        // Entering and dropping need at least one path to mean anything; the other kinds are
        // passed on without paths.
        const bool carries_paths = drag.kind == event::FileDrag::Kind::Enter || drag.kind == event::FileDrag::Kind::Drop;
        if (carries_paths && drag.paths.empty())
            return;
        handler_(id, drag);
    });
}

// Returns a copy, so later changes to the window do not show in it.
std::optional<HeadlessWindowSystem::WindowState> HeadlessWindowSystem::window_state(WindowId id) const {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return std::nullopt;
    return it->second;
}

std::vector<WindowId> HeadlessWindowSystem::window_ids() const {
    std::vector<WindowId> ids;
    for (const auto& [id, window] : windows_)
        ids.push_back(id);
    return ids;
}

std::optional<WindowId> HeadlessWindowSystem::focused_window() const { return focused_; }

std::optional<PhysicalSize> HeadlessWindowSystem::inner_size(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return std::nullopt;
    return it->second.inner_size;
}

std::optional<PhysicalSize> HeadlessWindowSystem::outer_size(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return std::nullopt;
    return outer_size_of(it->second);
}

// The outer corner moved in by the left border and the caption: a decorated window at (100, 100)
// at 100 % has its client area at (108, 131).
std::optional<PhysicalPosition> HeadlessWindowSystem::inner_position(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return std::nullopt;
    auto frame = frame_of(it->second);
    return PhysicalPosition{it->second.outer_position.x + frame.left, it->second.outer_position.y + frame.top};
}

std::optional<PhysicalPosition> HeadlessWindowSystem::outer_position(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return std::nullopt;
    return it->second.outer_position;
}

std::optional<Monitor> HeadlessWindowSystem::window_monitor(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return std::nullopt;
    return window_monitor_at(it->second.outer_position);
}

std::optional<std::string> HeadlessWindowSystem::title(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return std::nullopt;
    return it->second.description.title;
}

bool HeadlessWindowSystem::is_visible(WindowId id) {
    auto it = windows_.find(id);
    return it != windows_.end() && it->second.visible;
}

bool HeadlessWindowSystem::is_focused(WindowId id) { return focused_ == id; }

void HeadlessWindowSystem::set_title(WindowId id, const std::string& title) {
    if (auto it = windows_.find(id); it != windows_.end())
        it->second.description.title = bounded_title(title);
}

void HeadlessWindowSystem::set_inner_size(WindowId id, PhysicalSize size) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return;
    auto clamped = clamp_to_limits(it->second, bounded_window_size(size));
    // A maximized or fullscreen window keeps its place; the size is the one it returns to.
    if (it->second.restore) {
        // Nothing visible changes, so no event is sent; lay_out applies the size when the window
        // returns to normal.
        it->second.restore->size = clamped;
        return;
    }
    // An unchanged size sends no event, which also keeps a handler that sets the size again from
    // going round forever.
    if (clamped == it->second.inner_size)
        return;
    it->second.inner_size = clamped;
    emit(id, event::Resized{clamped});
}

void HeadlessWindowSystem::set_outer_position(WindowId id, PhysicalPosition given) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return;
    const PhysicalPosition position = bounded_position(given);
    if (it->second.restore) {
        it->second.restore->position = position;
        return;
    }
    if (it->second.outer_position == position)
        return;
    // Has to be looked up before the position is overwritten, as it is what the scale is compared
    // with below.
    auto before = window_monitor_at(it->second.outer_position);
    it->second.outer_position = position;
    emit(id, event::Moved{position});
    auto after = window_monitor_at(position);
    // Going from scale 1.0 to 1.5 turns 800 x 600 into 1200 x 900. The new size travels in
    // ScaleFactorChanged, and no separate Resized is sent.
    if (before && after && before->scale_factor != after->scale_factor) {
        // Moving to a monitor of another scale keeps the logical size, as a per-monitor-aware window does.
        double ratio = after->scale_factor / before->scale_factor;
        const PhysicalSize rescaled = bounded_window_size(
            {static_cast<std::uint32_t>(std::lround(it->second.inner_size.width * ratio)),
             static_cast<std::uint32_t>(std::lround(it->second.inner_size.height * ratio))});
        it->second.inner_size = rescaled;
        emit(id, event::ScaleFactorChanged{after->scale_factor, rescaled});
    }
}

// Stores the new limits, then makes the window fit them.
void HeadlessWindowSystem::set_size_limits(WindowId id, std::optional<PhysicalSize> min,
                                           std::optional<PhysicalSize> max) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return;
    it->second.min_size = min ? std::optional(bounded_window_size(*min)) : std::nullopt;
    it->second.max_size = max ? std::optional(bounded_window_size(*max)) : std::nullopt;
    if (it->second.restore) {
        // The restore size and a maximized size both fit the new limits.
        it->second.restore->size = clamp_to_limits(it->second, it->second.restore->size);
        lay_out(id);
        return;
    }
    // Setting the current size again clamps it to the new limits and reports Resized just when
    // that changed it.
    set_inner_size(id, it->second.inner_size);
}

// Hiding gives up the focus; showing does not take it, for which focus has to be called. No event
// tells of the visibility itself.
void HeadlessWindowSystem::set_visible(WindowId id, bool visible) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return;
    it->second.visible = visible;
    if (!visible && focused_ == id)
        set_focus(std::nullopt);
}

// Activating a minimized window restores it first, as a desktop does; a hidden or non-focusable window
// takes no focus.
void HeadlessWindowSystem::focus(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end() || !can_take_focus(it->second))
        return;
    set_minimized(id, false);
    set_focus(id);
}

std::uint64_t HeadlessWindowSystem::container(WindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? 0 : it->second.container;
}

// Kept in a list and returned from at once; nothing waits for an answer.
void HeadlessWindowSystem::show_error_dialog(const ErrorDialog& dialog) { dialogs_.push_back(dialog); }

Result<std::unique_ptr<WindowSystem>> make_window_system() {
    // The constructor takes the calling thread as the loop's thread, so making the object on
    // another one is refused here.
    if (!is_main_thread())
        return fail(std::string(loop_off_main_thread_message));
    return std::unique_ptr<WindowSystem>(std::make_unique<HeadlessWindowSystem>());
}

// Works out where the window belongs in its present state without changing it. The monitor is
// found from the restore position, where the window was when it was normal, and not from its
// present corner.
std::pair<PhysicalPosition, PhysicalSize> HeadlessWindowSystem::target_geometry(const WindowState& window) const {
    if (!window.restore)
        return {window.outer_position, window.inner_size};
    auto monitor = window_monitor_at(window.restore->position);
    if (!monitor)
        return {window.outer_position, window.inner_size};
    // Tested before maximized, so a window that is both covers the whole monitor.
    if (window.fullscreen)
        return {monitor->bounds.position, monitor->bounds.size};
    if (window.maximized) {
        auto area = monitor->work_area.value_or(monitor->bounds);
        // The frame has to fit inside the work area: 1920 x 1040 at 100 % leaves 1904 x 1001 for
        // the client area. The size limits apply after that, so a maximum size can keep the window
        // smaller than the area.
        auto frame = window.description.decorations ? standard_frame_for(monitor->scale_factor) : FrameExtents{};
        PhysicalSize inner{less_frame(area.size.width, frame.left + frame.right),
                           less_frame(area.size.height, frame.top + frame.bottom)};
        return {area.position, clamp_to_limits(window, inner)};
    }
    return {window.restore->position, window.restore->size};
}

// Brings the rectangle in line with the maximized and fullscreen flags, which the caller sets
// first. The restore rectangle exists while either flag is on and is saved just on the first, so
// going from maximized to fullscreen does not overwrite the normal rectangle with the maximized
// one.
void HeadlessWindowSystem::lay_out(WindowId id) {
    auto& window = windows_.at(id);
    if (window.maximized || window.fullscreen) {
        if (!window.restore)
            window.restore = PhysicalRect{window.outer_position, window.inner_size};
        auto [position, size] = target_geometry(window);
        place(id, position, size);
    } else if (window.restore) {
        // Copied before the reset that destroys it. With restore empty, set_inner_size and
        // set_outer_position act on the window itself again.
        auto rect = *window.restore;
        window.restore.reset();
        place(id, rect.position, rect.size);
    }
}

// Stores both values before it queues anything, then reports size, position and scale in that
// order, each just if it changed. Unlike set_outer_position it does not rescale the size for a new
// monitor, because the caller has already chosen the final one.
void HeadlessWindowSystem::place(WindowId id, PhysicalPosition position, PhysicalSize size) {
    auto& window = windows_.at(id);
    auto before = window_monitor_at(window.outer_position);
    const bool resized = size != window.inner_size;
    const bool moved = position != window.outer_position;
    window.inner_size = size;
    window.outer_position = position;
    if (resized)
        emit(id, event::Resized{size});
    if (moved)
        emit(id, event::Moved{position});
    auto after = window_monitor_at(position);
    if (before && after && before->scale_factor != after->scale_factor)
        emit(id, event::ScaleFactorChanged{after->scale_factor, size});
}

// The id must exist, as at() throws for an unknown one; focus and change_window look it up before
// they get to these setters.
void HeadlessWindowSystem::set_maximized(WindowId id, bool maximized) {
    auto& window = windows_.at(id);
    if (window.maximized == maximized)
        return;
    window.maximized = maximized;
    lay_out(id);
}

void HeadlessWindowSystem::set_fullscreen(WindowId id, bool fullscreen) {
    auto& window = windows_.at(id);
    if (window.fullscreen == fullscreen)
        return;
    // Leaving fullscreen while still maximized makes lay_out return to the maximized rectangle and
    // keep the restore one.
    window.fullscreen = fullscreen;
    lay_out(id);
}

// A minimized window is out of view but keeps its place, its size and what the user set with show and
// hide; it gives up the focus.
void HeadlessWindowSystem::set_minimized(WindowId id, bool minimized) {
    auto& window = windows_.at(id);
    if (window.minimized == minimized)
        return;
    window.minimized = minimized;
    // Bringing the window back does not return the focus; focus does that as a separate step.
    if (minimized && focused_ == id)
        set_focus(std::nullopt);
}

// Gathers the state in one go. The inner position and theme can be dereferenced because the id has
// just been found. Without monitors the scale is given as 1.0.
std::optional<WindowSnapshot> HeadlessWindowSystem::snapshot(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return std::nullopt;
    const WindowState& window = it->second;
    auto monitor = window_monitor_at(window.outer_position);
    return WindowSnapshot{
        .title = window.description.title,
        .inner_position = *inner_position(id),
        .outer_position = window.outer_position,
        .inner_size = window.inner_size,
        .outer_size = outer_size_of(window),
        .scale_factor = monitor ? monitor->scale_factor : 1.0,
        .theme = *window_theme(id),
        .monitor = monitor,
        .min_inner_size = window.min_size,
        .max_inner_size = window.max_size,
        .fullscreen = window.fullscreen,
        .minimized = window.minimized,
        .maximized = window.maximized,
        .focused = focused_ == id,
        .decorated = window.description.decorations,
        .resizable = window.description.resizable,
        .maximizable = window.description.maximizable,
        .minimizable = window.description.minimizable,
        .closable = window.description.closable,
        .visible = window.visible,
        .enabled = window.enabled,
        .always_on_top = window.description.always_on_top,
    };
}

// Most flags are simply recorded for later reading. The cases with more to do are decorations, the
// pair for stacking and the pair for fullscreen. The id must exist.
Result<void> HeadlessWindowSystem::apply_flag(WindowId id, change::Flag flag, bool value) {
    using change::Flag;
    auto& window = windows_.at(id);
    auto& description = window.description;
    switch (flag) {
    case Flag::Enabled: window.enabled = value; break;
    case Flag::Resizable: description.resizable = value; break;
    case Flag::Maximizable: description.maximizable = value; break;
    case Flag::Minimizable: description.minimizable = value; break;
    case Flag::Closable: description.closable = value; break;
    case Flag::Decorations:
        // The window keeps its outer position and inner size; the frame comes or goes around the client area
        // and so changes the outer size. A maximized window fits its work area again.
        description.decorations = value;
        // Does nothing for a normal window, which has no restore rectangle and neither flag set.
        lay_out(id);
        break;
    case Flag::Shadow: description.shadow = value; break;
    // A window is kept above or below the others, never both.
    case Flag::AlwaysOnTop:
        // Turning one flag on clears the other; turning it off leaves the other as it was.
        description.always_on_top = value;
        if (value)
            description.always_on_bottom = false;
        break;
    case Flag::AlwaysOnBottom:
        description.always_on_bottom = value;
        if (value)
            description.always_on_top = false;
        break;
    case Flag::ContentProtected: description.content_protected = value; break;
    case Flag::Fullscreen:
        set_fullscreen(id, value);
        // A plain fullscreen request, on or off, ends the simple form, so the two are not
        // remembered together.
        window.simple_fullscreen = false;
        break;
    // This desktop has one fullscreen; the simple form is that one, remembered as asked for.
    case Flag::SimpleFullscreen:
        set_fullscreen(id, value);
        window.simple_fullscreen = value;
        break;
    case Flag::Focusable: description.focusable = value; break;
    case Flag::SkipTaskbar: description.skip_taskbar = value; break;
    case Flag::CursorGrab: window.cursor_grab = value; break;
    case Flag::CursorVisible: window.cursor_visible = value; break;
    case Flag::IgnoreCursorEvents: window.ignore_cursor_events = value; break;
    case Flag::VisibleOnAllWorkspaces: description.visible_on_all_workspaces = value; break;
    }
    return {};
}

Result<void> HeadlessWindowSystem::apply_action(WindowId id, change::Action action) {
    using change::Action;
    auto& window = windows_.at(id);
    switch (action) {
    case Action::Center: {
        // The middle of the work area of the window's monitor, for the window as it is when neither
        // maximized nor fullscreen.
        const PhysicalPosition position = window.restore ? window.restore->position : window.outer_position;
        // At 100 % a decorated 800 x 600 window is 816 x 639 outside; in a 1920 x 1040 work area
        // it goes to x = 1104 / 2 = 552 and y = 401 / 2 = 200. The sums are signed and in 64 bits,
        // so a window larger than the area gets a negative offset and sticks out on both sides.
        const PhysicalSize inner = window.restore ? window.restore->size : window.inner_size;
        auto monitor = window_monitor_at(position);
        if (!monitor)
            return fail("there is no monitor to center the window on");
        auto area = monitor->work_area.value_or(monitor->bounds);
        auto frame = window.description.decorations ? standard_frame_for(monitor->scale_factor) : FrameExtents{};
        const std::int64_t width = std::int64_t{inner.width} + frame.left + frame.right;
        const std::int64_t height = std::int64_t{inner.height} + frame.top + frame.bottom;
        // For a maximized or fullscreen window this changes the restore position, so the window is
        // centered once it returns to normal.
        set_outer_position(id, PhysicalPosition{
                                   static_cast<std::int32_t>(area.position.x + (std::int64_t{area.size.width} - width) / 2),
                                   static_cast<std::int32_t>(area.position.y + (std::int64_t{area.size.height} - height) / 2),
                               });
        break;
    }
    case Action::Show: set_visible(id, true); break;
    case Action::Hide: set_visible(id, false); break;
    // A window that is not resizable keeps its one size, as the desktop's window manager keeps it.
    case Action::Maximize:
        if (window.description.resizable)
            set_maximized(id, true);
        break;
    case Action::Unmaximize: set_maximized(id, false); break;
    case Action::ToggleMaximize:
        // A maximized window may go back to normal even if it has stopped being resizable in the
        // meantime.
        if (window.description.resizable || window.maximized)
            set_maximized(id, !window.maximized);
        break;
    case Action::Minimize: set_minimized(id, true); break;
    case Action::Unminimize: set_minimized(id, false); break;
    case Action::Focus: focus(id); break;
    case Action::StartDragging: return fail("cannot drag the window: no mouse button is pressed");
    }
    return {};
}

// The single entry for changes from outside. It checks the id once, which the helpers that use
// at() and the dereferenced lookups below rely on.
Result<void> HeadlessWindowSystem::change_window(WindowId id, const WindowChange& change) {
    auto it = windows_.find(id);
    if (it == windows_.end())
        return fail("the window does not exist");
    WindowState& window = it->second;
    return std::visit(
        Overloaded{
            [&](const change::SetFlag& c) { return apply_flag(id, c.flag, c.value); },
            [&](const change::Do& c) { return apply_action(id, c.action); },
            [&](const change::Title& c) -> Result<void> {
                set_title(id, c.title);
                return {};
            },
            [&](const change::InnerSize& c) -> Result<void> {
                set_inner_size(id, c.size);
                return {};
            },
            [&](const change::SizeLimits& c) -> Result<void> {
                set_size_limits(id, c.min, c.max);
                return {};
            },
            [&](const change::OuterPosition& c) -> Result<void> {
                set_outer_position(id, c.position);
                return {};
            },
            [&](const change::CursorPosition& c) -> Result<void> {
                // The pointer is the desktop's: it stays where it was put when the window moves later.
                auto inner = *inner_position(id);
                // The position counts from the client area's corner: (10, 20) in a window whose
                // client area starts at (108, 131) puts the pointer at (118, 151) on the desktop.
                const PhysicalPosition by = bounded_position(c.position);
                pointer_ = bounded_position({inner.x + by.x, inner.y + by.y});
                return {};
            },
            [&](const change::BackgroundColor& c) -> Result<void> {
                window.background = c.color;
                return {};
            },
            [&](const change::Cursor& c) -> Result<void> {
                window.cursor_icon = c.icon;
                return {};
            },
            [&](const change::WindowTheme& c) -> Result<void> {
                // The theme in effect is compared, so a window that is given the theme it already
                // shows sends no event.
                const Theme before = *window_theme(id);
                window.description.theme = c.theme;
                const Theme after = *window_theme(id);
                if (before != after)
                    emit(id, event::ThemeChanged{after});
                return {};
            },
            [&](const change::ProgressBar& c) -> Result<void> {
                // What is not given stays as it was.
                if (c.status)
                    window.progress_status = *c.status;
                // Progress is a percentage and stops at 100; a larger value is cut and not
                // refused.
                if (c.progress)
                    window.progress = std::min<std::uint64_t>(*c.progress, 100);
                return {};
            },
            [&](const change::BadgeCount& c) -> Result<void> {
                // A count of zero removes the badge, the same as giving none.
                window.badge_count = c.count && *c.count != 0 ? c.count : std::nullopt;
                return {};
            },
            [&](const change::UserAttention& c) -> Result<void> {
                // Stays until another request replaces it or set_focus turns to this window.
                window.attention = c.type;
                return {};
            },
            [&](const change::ResizeDragging&) -> Result<void> {
                return fail("cannot resize the window by dragging: no mouse button is pressed");
            },
            [&](const change::WindowIcon& c) -> Result<void> {
                window.description.icon = c.icon;
                return {};
            },
        },
        change);
}

// Where the pointer was last put; before that, the middle of the primary monitor, where a desktop starts it.
std::optional<std::pair<double, double>> HeadlessWindowSystem::cursor_position() {
    if (pointer_)
        return std::pair<double, double>{pointer_->x, pointer_->y};
    auto primary = primary_monitor();
    if (!primary)
        return std::nullopt;
    // Divided as floating point, so an odd width keeps its half pixel. The default monitor gives
    // (960, 540).
    return std::pair<double, double>{primary->bounds.position.x + primary->bounds.size.width / 2.0,
                                     primary->bounds.position.y + primary->bounds.size.height / 2.0};
}

} // namespace orv::platform
