// What a remote page's refused large call costs the shell, in real headless Chromium through the shell's own
// bridge and its compiled access table (the music service's pages are refused every command): a 64 MiB call,
// the same as JSON text, and four 64 MiB calls started at once, each with one small call after another made
// meanwhile from the same page. For each: the time until every large call was refused, the peak memory of
// this process (the shell: window system, web view host, bridge and routing run here, only Chromium in child
// processes) above what it held before, as MiB and as a ratio to one body and to all bodies, the longest a
// task posted to the main loop every 5 ms waited, and the small calls' count, median and longest time. The
// engine sends each call as one message holding the body twice (as text and as bytes); the shell has to read
// all of it off the pipe.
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

    bool round(const char* name, bool json, int count) {
        const ProcessMemory before = process_memory();
        const bool reset = reset_memory_peak();
        LoopStallProbe probe(system);
        const std::string value =
            evaluate_slow("(" + std::string(calls_script) + ")('plugin:app|version', " + std::to_string(size_) + ", " +
                          (json ? "true" : "false") + ", " + std::to_string(count) + ")");
        probe.stop();
        const ProcessMemory after = process_memory();
        if (json_at(value, "/refused") != std::to_string(count)) {
            std::fprintf(stderr, "%s: not every call was refused: %s\n", name, value.c_str());
            return false;
        }
        const std::uint64_t peak = reset ? after.peak : std::max(after.peak, after.rss);
        const std::uint64_t growth = peak > before.rss ? peak - before.rss : 0;
        const double body = static_cast<double>(size_);
        std::printf("%-28s %7.2f s  peak +%7.1f MiB  x%5.2f of one body  x%5.2f of all  loop stall %7.1f ms  "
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
            if (!round((bytes + " of bytes").c_str(), false, 1) || !round((bytes + " of JSON").c_str(), true, 1) ||
                !round(("4 x " + bytes + " at once").c_str(), false, 4))
                return 1;
        }
        return 0;
    }

    std::size_t size_;
    int rounds_;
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
