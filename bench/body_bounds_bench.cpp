// What a remote page's refused large call costs the shell, in real headless Chromium through the shell's own
// bridge and its compiled access table (the music service's pages are refused every command): a 64 MiB call,
// the same as JSON text, and four 64 MiB calls started at once, each with one small call after another made
// meanwhile from the same page; then the same by the message route (window.ipc.postMessage, which a page's
// transport takes once a scheme request failed), where bytes travel as a JSON array of numbers, so the
// bytes' calls there carry a little under half the size to stay within what a call may send.
// For each: the time until every large call was refused, the peak memory of this process (the shell: window
// system, web view host, bridge and routing run here, only Chromium in child processes) above what it held
// before, as MiB and as a ratio to one call's message and to all of them, the longest a task posted to the
// main loop every 5 ms waited, and the small calls' count, median and longest time. By the scheme, the
// engine sends each call as one message holding the body twice (as text and as bytes); the shell has to
// read all of it off the pipe.
// Options: --size-mib N (64), --rounds N (3, the figures of each round are printed).

#include "../tests/e2e/bridge_e2e_fixture.h"
#include "../tests/e2e/process_memory.h"
#include "support/json_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orv::testing {
namespace {

// `count` calls of `command` at once with a body of `size` bytes (bytes, or a JSON object text of exactly
// that length), and small calls one after another until they have settled.
constexpr std::string_view calls_script = R"JS(
(async (command, size, json, count) => {
  const internals = window.__FENRA_INTERNALS__;
  const payload = json ? { text: 'x'.repeat(size - 11) } : new Uint8Array(size).fill(7);
  const started = performance.now();
  let done = false;
  const outcome = (p) => p.then((v) => ({ ok: true }), (e) => ({ error: String(e) }));
  const big = Promise.all(Array.from({ length: count }, () => outcome(internals.invoke(command, payload))))
                  .finally(() => { done = true; });
  const small = [];
  while (!done) {
    const t = performance.now();
    await outcome(internals.invoke(command));
    small.push(performance.now() - t);
  }
  const results = await big;
  small.sort((a, b) => a - b);
  return { refused: results.filter((r) => r.error && r.error.endsWith('not allowed by ACL')).length,
           seconds: (performance.now() - started) / 1000,
           small: { count: small.length, max: small[small.length - 1] || 0,
                    median: small[Math.floor(small.length / 2)] || 0 } };
})
)JS";

class BodyBoundsBench : public BridgeEngineTest {
  public:
    BodyBoundsBench(std::size_t size, int rounds) : size_(size), rounds_(rounds) {
        server_.serve("/page", {.body = "<!doctype html><title>remote</title><p>remote page</p>"});
    }
    void TestBody() override {}

    int measure() {
        int status = 1;
        run([&] { status = scenario(); });
        return status;
    }

  private:
    std::string evaluate_slow(const std::string& expression, std::chrono::seconds timeout = 300s) {
        const std::string tag = "bounds-" + std::to_string(++evaluations_);
        const std::string post = "window.ipc.postMessage(JSON.stringify({probe: '" + tag + "', value: ";
        on_loop([&] {
            webviews->run_script("main", "(async () => (" + expression + "))().then(v => " + post + "v})), e => " +
                                             post + "String(e)})));");
        });
        auto answer = wait_message([&](const PageMessage& m) { return json_at(m.text, "/probe") == tag; }, timeout);
        return answer ? json_at(answer->text, "/value") : "timeout";
    }

    bool round(const char* name, bool json, int count, std::size_t size) {
        const ProcessMemory before = process_memory();
        const bool reset = reset_memory_peak();
        LoopStallProbe probe(system);
        const std::string value =
            evaluate_slow("(" + std::string(calls_script) + ")('plugin:app|version', " + std::to_string(size) + ", " +
                          (json ? "true" : "false") + ", " + std::to_string(count) + ")");
        probe.stop();
        const ProcessMemory after = process_memory();
        if (json_at(value, "/refused") != std::to_string(count)) {
            std::fprintf(stderr, "%s: not every call was refused: %s\n", name, value.c_str());
            return false;
        }
        const std::uint64_t peak = reset ? after.peak : std::max(after.peak, after.rss);
        const std::uint64_t growth = peak > before.rss ? peak - before.rss : 0;
        const double body = static_cast<double>(message_size(json, size));
        std::printf("%-28s %7.2f s  peak +%7.1f MiB  x%5.2f of one call  x%5.2f of all  loop stall %7.1f ms  "
                    "small calls %3s, median %7.1f ms, longest %7.1f ms\n",
                    name, std::atof(json_at(value, "/seconds").c_str()), mib(growth), growth / body,
                    growth / (body * count), probe.longest_ms(), json_at(value, "/small/count").c_str(),
                    std::atof(json_at(value, "/small/median").c_str()), std::atof(json_at(value, "/small/max").c_str()));
        return true;
    }

    int scenario() {
        const std::string page = server_.origin() + "/page";
        if (auto failed = open_window(main_settings(page))) {
            std::fprintf(stderr, "could not open the window: %s\n", failed->c_str());
            return 1;
        }
        if (!wait_loaded(page, "main", 30s)) {
            std::fprintf(stderr, "the remote page did not load\n");
            return 1;
        }
        std::printf("Refused large calls of a remote page in headless Chromium %s, bodies of %.0f MiB%s\n",
                    engine->running_version().value_or("?").c_str(), mib(size_),
                    reset_memory_peak() ? "" : " (the peak cannot be reset here: figures are the process's peak)");
        for (int i = 1; i <= rounds_; ++i) {
            std::printf("round %d\n", i);
            const std::string bytes = std::to_string(static_cast<int>(mib(size_))) + " MiB";
            if (posting_)
                use_scheme_route();
            if (!round((bytes + " of bytes").c_str(), false, 1, size_) ||
                !round((bytes + " of JSON").c_str(), true, 1, size_) ||
                !round(("4 x " + bytes + " at once").c_str(), false, 4, size_))
                return 1;
            // By message: the document goes over to the message route once a scheme request fails.
            use_message_route();
            const std::size_t posted_json = size_ - 4096;
            const std::size_t posted_bytes = size_ * 15 / 32;
            const std::string half = std::to_string(static_cast<int>(mib(posted_bytes))) + " MiB";
            if (!round(("posted " + bytes + " of JSON").c_str(), true, 1, posted_json) ||
                !round(("posted " + half + " of bytes").c_str(), false, 1, posted_bytes) ||
                !round(("4 x posted " + half + " at once").c_str(), false, 4, posted_bytes))
                return 1;
        }
        return 0;
    }

    // The text a call's payload takes: bytes go as a JSON array by message ("7," for each).
    std::size_t message_size(bool json, std::size_t size) const { return json || !posting_ ? size : 2 * size; }

    void use_message_route() {
        fail_scheme_requests(SchemeFailure::UnreadableBody);
        evaluate_slow("window.__FENRA_INTERNALS__.invoke('plugin:app|version').then(() => 1, () => 1)");
        fail_scheme_requests(SchemeFailure::None);
        posting_ = true;
    }
    // A new document takes the scheme route again.
    void use_scheme_route() {
        navigate(server_.origin() + "/page");
        posting_ = false;
    }

    std::size_t size_;
    int rounds_;
    bool posting_ = false;
    int evaluations_ = 0;
    LoopbackServer server_;
};

} // namespace
} // namespace orv::testing

int main(int argc, char** argv) {
    std::size_t size_mib = 64;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--size-mib" && value > 0)
            size_mib = static_cast<std::size_t>(value);
        else if (name == "--rounds" && value > 0)
            rounds = value;
        else {
            std::fprintf(stderr, "usage: %s [--size-mib N] [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    orv::testing::BodyBoundsBench bench(size_mib << 20, rounds);
    return bench.measure();
}
