// The recovery of a page that failed: while the engine's error page stands for an address, or after the
// page's renderer crashed, the address is loaded again without the user's doing, so that the page comes
// back by itself once the service answers again.
//
// What the engine tells of the page, on its own session:
// - Page.frameNavigated of the top frame: a commit with `unreachableUrl` is the engine's error page standing
//   for that address (its own address, chrome-error://chromewebdata/, loads nothing); any other commit is
//   a document of the page's own, and whatever stood before it is gone.
// - Page.frameStartedNavigating of the top frame to another address: the user (or the page, or the host)
//   went elsewhere, and nothing of the failed address is retried any more.
// - Inspector.targetCrashed: the page's renderer went away while the browser runs (the engine shows its
//   "Aw, Snap!" page in place of the document).
//
// The schedule, while the error page stands for an address: a reload after 2 s, then after twice the last
// wait, up to a minute between reloads; at once when the desktop's network changes and is available. In
// between, every 5 s, a probe: a request for the address that the engine makes for the page's frame, in
// the page's own network context (its proxy, its certificates), with nothing cached. A probe that gets
// any answer at all, an HTTP error status included, reloads the page at once; one whose reload failed all
// the same (an error page of an HTTP status, say) is not trusted again until the next scheduled reload.
// Nothing is shown in between: the error page stays as it is until the reload replaces it.
//
// A crashed page is reloaded at once; one that crashes again within a minute of that waits as a failed
// load would, 2 s first, then twice as long each time, up to a minute.
#include "platform/chromium/page_feature.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "platform/chromium/engine_environment.h"
#include "support/json_writer.h"

namespace orv::platform::chromium {

namespace {

namespace dom = simdjson::dom;
using std::chrono::milliseconds;

constexpr milliseconds first_retry{2000};
constexpr milliseconds longest_retry{60000};
constexpr milliseconds probe_interval{5000};
// A crash within this time of the reload after the last one is a repeat, and waits.
constexpr std::chrono::seconds crash_repeat_window{60};

class PageRecovery final : public PageFeature {
  public:
    explicit PageRecovery(const PageAccess& access)
        : system_(access.system), environment_(access.environment), session_(access.page_session),
          main_frame_(access.main_frame) {
        // The engine reports a crashed renderer on the page's session once its inspector domain is enabled.
        environment_->send("Inspector.enable", "{}", session_);
        std::weak_ptr<bool> alive = alive_;
        network_watch_ = system_.watch_network([this, alive](bool available) {
            if (!alive.expired() && available)
                on_network_available();
        });
    }

    ~PageRecovery() override {
        *alive_ = false;
        if (network_watch_ != 0)
            system_.unwatch_network(network_watch_);
    }

    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

    const std::string& binding_name() const override { return no_binding_; }
    std::string page_script() const override { return {}; }

    void on_page_event(std::string_view method, dom::element params) override {
        if (method == "Page.frameNavigated")
            on_frame_navigated(params);
        else if (method == "Page.frameStartedNavigating")
            on_navigation_started(params);
        else if (method == "Inspector.targetCrashed")
            on_crashed();
    }

  private:
    enum class State {
        Shown,   // the page's own document stands (or nothing is known yet)
        Failed,  // the engine's error page stands for `address_`
        Crashed, // the renderer went away; `address_` is what it showed
    };
    enum class Reason { Scheduled, Probe, Network, Crash };

    void on_frame_navigated(dom::element params) {
        dom::element frame;
        if (params["frame"].get(frame) || string_member(frame, "id") != main_frame_ ||
            !string_member(frame, "parentId").empty())
            return;
        reloading_ = false;
        const std::string_view unreachable = string_member(frame, "unreachableUrl");
        if (unreachable.empty()) {
            // A document of the page's own: whatever failed before has come back, or the user went on.
            shown_url_ = std::string(string_member(frame, "url")) + std::string(string_member(frame, "urlFragment"));
            stop();
            return;
        }
        if (state_ == State::Failed && address_ == unreachable) {
            // One of the reloads failed again; the next is scheduled already. A probe that answered while
            // the page still cannot load is not what tells when it can.
            if (last_reason_ == Reason::Probe)
                probe_trusted_ = false;
            return;
        }
        start_failed(std::string(unreachable));
    }

    void on_navigation_started(dom::element params) {
        if (string_member(params, "frameId") != main_frame_ || state_ == State::Shown)
            return;
        const std::string_view type = string_member(params, "navigationType");
        if (type == "sameDocument" || type == "historySameDocument")
            return;
        // The address itself loading again (a reload of ours or the user's) keeps the schedule; the commit
        // tells how it went. Anywhere else, the failed address is no longer what the page shows.
        if (string_member(params, "url") != address_)
            stop();
    }

    void on_crashed() {
        const auto now = std::chrono::steady_clock::now();
        const std::string address = state_ == State::Failed ? address_ : shown_url_;
        if (address.empty() || address.starts_with("about:") || address.starts_with("data:"))
            return;
        // Said once per crash, without the address (which may carry what the page put in it); a page that
        // could not load says so itself, so its failures go unreported here.
        std::fputs("The page's renderer crashed; loading it again\n", stderr);
        if (crashed_before_ && now - last_crash_ < crash_repeat_window)
            crash_delay_ = crash_delay_.count() == 0 ? first_retry : std::min(crash_delay_ * 2, longest_retry);
        else
            crash_delay_ = milliseconds(0);
        crashed_before_ = true;
        last_crash_ = now;
        state_ = State::Crashed;
        address_ = address;
        reloading_ = false;
        const std::uint64_t generation = ++generation_;
        after(crash_delay_, generation, [this] { reload(Reason::Crash); });
    }

    void on_network_available() {
        if (state_ != State::Failed)
            return;
        // A network that comes (back) is a fresh start for the schedule.
        delay_ = first_retry;
        reload(Reason::Network);
    }

    void start_failed(std::string address) {
        state_ = State::Failed;
        address_ = std::move(address);
        delay_ = first_retry;
        probe_trusted_ = true;
        arm(++generation_);
    }

    // The timers of one stretch of the schedule: the next reload after `delay_` and the probes before it.
    void arm(std::uint64_t generation) {
        after(delay_, generation, [this] {
            delay_ = std::min(delay_ * 2, longest_retry);
            probe_trusted_ = true;
            reload(Reason::Scheduled);
        });
        after(probe_interval, generation, [this, generation] { probe(generation); });
    }

    void stop() {
        state_ = State::Shown;
        address_.clear();
        reloading_ = false;
        ++generation_;
    }

    void reload(Reason reason) {
        if (state_ == State::Shown || environment_->closed())
            return;
        last_reason_ = reason;
        reloading_ = true;
        const std::uint64_t generation = ++generation_;
        // The engine reloads the failed entry itself, its address and not the error page's own (which loads
        // nothing), the crashed page's too, and the history keeps its length (a navigation to the address
        // would add an entry after a crash).
        environment_->send("Page.reload", "{}", session_);
        if (state_ == State::Failed)
            arm(generation);
    }

    void probe(std::uint64_t generation) {
        if (generation != generation_ || state_ != State::Failed)
            return;
        // The next probe follows whatever this one's answer is.
        after(probe_interval, generation, [this, generation] { probe(generation); });
        if (probing_ || reloading_ || !probe_trusted_ || environment_->closed())
            return;
        probing_ = true;
        std::string params = "{\"frameId\":" + json_string(main_frame_) + ",\"url\":" + json_string(address_) +
                             R"(,"options":{"disableCache":true,"includeCredentials":false}})";
        std::weak_ptr<bool> alive = alive_;
        environment_->send("Network.loadNetworkResource", std::move(params), session_,
                           [this, alive, generation](const Reply& reply) {
                               if (alive.expired())
                                   return;
                               probing_ = false;
                                                      dom::element resource;
                               if (!reply || (*reply)["resource"].get(resource))
                                   return;
                               // The body is of no interest: its stream is given back at once.
                               if (const std::string_view stream = string_member(resource, "stream"); !stream.empty())
                                   environment_->send("IO.close", "{\"handle\":" + json_string(stream) + "}", session_);
                               bool success = false;
                               std::int64_t status = 0;
                               const bool answered = (!resource["success"].get_bool().get(success) && success) ||
                                                     (!resource["httpStatusCode"].get_int64().get(status) && status > 0);
                               if (answered && generation == generation_ && state_ == State::Failed && !reloading_)
                                   reload(Reason::Probe);
                           });
    }

    template <typename Task> void after(milliseconds delay, std::uint64_t generation, Task task) {
        std::weak_ptr<bool> alive = alive_;
        system_.post_after(delay, [this, alive, generation, task = std::move(task)]() mutable {
            if (!alive.expired() && generation == generation_)
                task();
        });
    }

    WindowSystem& system_;
    std::shared_ptr<Environment> environment_;
    std::string session_;
    std::string main_frame_;
    std::string no_binding_;
    std::uint64_t network_watch_ = 0;

    State state_ = State::Shown;
    std::string address_;   // what is loaded again
    std::string shown_url_; // the address of the top document of the page's own last committed
    milliseconds delay_ = first_retry;
    Reason last_reason_ = Reason::Scheduled;
    bool reloading_ = false; // a reload was sent and has not committed
    bool probing_ = false;
    bool probe_trusted_ = true;
    // Every change of the schedule starts a generation; timers of an older one do nothing.
    std::uint64_t generation_ = 0;
    bool crashed_before_ = false;
    std::chrono::steady_clock::time_point last_crash_;
    milliseconds crash_delay_{0};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<PageFeature> make_page_recovery(const PageAccess& access) {
    return std::make_unique<PageRecovery>(access);
}

} // namespace orv::platform::chromium
