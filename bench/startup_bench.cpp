// Start-up costs: drawing the key and rendering the transport script, building the whole context, and the
// one asset lookup every load of the local origin pays for.
#include <benchmark/benchmark.h>

#include "bridge/shell_builder.h"
#include "app/startup.h"

namespace {

void shell_builder(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(orv::ShellBuilder::create());
}
BENCHMARK(shell_builder);

void build_context(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(orv::build_compiled_app_context());
}
BENCHMARK(build_context);

void fallback_page_lookup(benchmark::State& state) {
    const auto& assets = orv::compiled_asset_table();
    for (auto _ : state)
        benchmark::DoNotOptimize(assets.get("/index.html"));
}
BENCHMARK(fallback_page_lookup);

} // namespace

BENCHMARK_MAIN();
