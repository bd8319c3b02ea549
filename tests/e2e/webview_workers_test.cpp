// Workers of a page fetch the local schemes like its documents do: their requests to http://fenra.localhost/
// and http://ipc.localhost/ are answered by the shell, never by the network (where *.localhost is the
// loopback address, and nothing of the shell listens). Service, shared and dedicated workers started by a
// page of another origin (as the music service's page is) each fetch both schemes and report what came back.
#include "engine_harness.h"

namespace orv::testing {
namespace {

// What a worker fetches and reports: the status and the start of the body of each answer, or the failure.
constexpr std::string_view worker_probe = R"JS(
const probe = async () => {
  const results = {};
  for (const [name, url] of [['asset', 'http://fenra.localhost/worker-probe'],
                             ['ipc', 'http://ipc.localhost/worker-probe']]) {
    try {
      const response = await fetch(url);
      results[name] = response.status + ' ' + (await response.text()).slice(0, 33);
    } catch (error) {
      results[name] = 'failed: ' + error;
    }
  }
  return results;
};
)JS";

// The script of each kind of worker, around the probe: it answers a message on the port it is given.
const std::string service_worker = std::string(worker_probe) + R"JS(
self.addEventListener('message', (event) => event.waitUntil(probe().then((r) => event.ports[0].postMessage(r))));
)JS";
const std::string shared_worker = std::string(worker_probe) + R"JS(
self.addEventListener('connect', (event) => probe().then((r) => event.ports[0].postMessage(r)));
)JS";
const std::string dedicated_worker = std::string(worker_probe) + R"JS(
probe().then((r) => postMessage(r));
)JS";

class Workers : public EngineHarness {
  protected:
    void SetUp() override {
        server.serve("/page", {.body = "<!doctype html><title>Workers</title>"});
        for (const auto& [path, script] : {std::pair{"/service.js", &service_worker},
                                           std::pair{"/shared.js", &shared_worker},
                                           std::pair{"/dedicated.js", &dedicated_worker}})
            server.serve(path, {.content_type = "text/javascript", .body = *script});
    }

    // Opens window `main` at the page and runs `expression` there (a promise of the worker's report).
    std::string report(const std::string& expression) {
        if (open_window(main_settings(server.origin() + "/page")) != std::nullopt)
            return "no window";
        if (!wait_loaded(server.origin() + "/page"))
            return "no page";
        return evaluate(expression);
    }

    // What the shell answers: the fallback page for the asset scheme, and for a GET to the IPC scheme the
    // refusal of that method.
    static void expect_answered_by_the_shell(const std::string& report) {
        EXPECT_TRUE(json_at(report, "/asset").starts_with("200 <!doctype html>")) << report;
        EXPECT_EQ(json_at(report, "/ipc"), "405 only POST and OPTIONS are allowed") << report;
    }

    LoopbackServer server;
};

TEST_F(Workers, ServiceWorkerRequestsToTheLocalSchemesAreAnsweredByTheShell) {
    run([&] {
        expect_answered_by_the_shell(report(R"JS((async () => {
  const registration = await navigator.serviceWorker.register('/service.js');
  const worker = registration.installing || registration.waiting || registration.active;
  const channel = new MessageChannel();
  const answer = new Promise((resolve) => { channel.port1.onmessage = (event) => resolve(event.data); });
  worker.postMessage('probe', [channel.port2]);
  return await answer;
})())JS"));
    });
}

TEST_F(Workers, SharedWorkerRequestsToTheLocalSchemesAreAnsweredByTheShell) {
    run([&] {
        expect_answered_by_the_shell(report(R"JS(new Promise((resolve) => {
  const worker = new SharedWorker('/shared.js');
  worker.port.onmessage = (event) => resolve(event.data);
}))JS"));
    });
}

TEST_F(Workers, DedicatedWorkerRequestsToTheLocalSchemesAreAnsweredByTheShell) {
    run([&] {
        expect_answered_by_the_shell(report(R"JS(new Promise((resolve) => {
  const worker = new Worker('/dedicated.js');
  worker.onmessage = (event) => resolve(event.data);
}))JS"));
    });
}

} // namespace
} // namespace orv::testing
