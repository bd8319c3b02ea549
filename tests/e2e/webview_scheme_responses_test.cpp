// A local scheme's handler as pages meet it in real Chromium: what the handler is given for a request, and
// what the engine makes of its answer (reason phrases, headers that cannot go out, answers that come later
// from another thread, answers the engine refuses). The IPC scheme's handler is replaced by the test's.
#include "engine_harness.h"

#include <mutex>

namespace orv::testing {
namespace {

SchemeResponse text_response(std::uint16_t status, std::string_view body,
                             std::vector<HttpHeader> headers = {}) {
    SchemeResponse response;
    response.status = status;
    response.headers = std::move(headers);
    response.headers.push_back({"Content-Type", "text/plain"});
    response.body.assign(body.begin(), body.end());
    return response;
}

// Status, reason, a few headers and the body of a fetch from the page.
std::string fetch_summary(const std::string& url, const std::string& init = "{}") {
    return "fetch('" + url + "', " + init +
           ").then(async r => ({status: r.status, statusText: r.statusText, "
           "headers: Object.fromEntries([...r.headers].filter(([name]) => name.startsWith('x-'))), "
           "body: await r.text()}))";
}

class SchemeResponses : public EngineHarness {
  protected:
    // The handler serves a page at /page (so that the page's fetches stay on its origin), remembers every
    // request, and answers the rest by path.
    void SetUp() override {
        webviews->set_ipc_handler([this](SchemeRequest request, SchemeResponder respond) {
            const std::string path = request.url.substr(0, request.url.find('?'));
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            if (path == "ipc://localhost/page") {
                respond(text_response(200, "<!doctype html><title>Scheme page</title>",
                                      {{"Content-Type", "text/html"}}));
            } else if (path.starts_with("ipc://localhost/status/")) {
                respond(text_response(static_cast<std::uint16_t>(std::stoi(path.substr(23))), "status"));
            } else if (path == "ipc://localhost/headers") {
                respond(text_response(200, "headers",
                                      {{"X-Good", "plain value; with=signs"},
                                       {"X-Tab", "a\tb"},
                                       {"X-Bad", "caf\xc3\xa9"},
                                       {"X-Latin", "caf\xe9"},
                                       {"X-Control", "a\x01"
                                                     "b"},
                                       {"X-Newline", "a\nX-Injected: 1"},
                                       {"X-Delete", "a\x7f"},
                                       {"X-After", "still here"}}));
            } else if (path == "ipc://localhost/refused") {
                // A header name the engine cannot take: the engine refuses the whole answer.
                respond(text_response(200, "refused", {{"Not A Token", "x"}}));
            } else if (path == "ipc://localhost/later") {
                std::lock_guard lock(mutex_);
                parked_ = std::move(respond);
                parked_ready_.notify_all();
            } else {
                respond(text_response(200, "echo", {{"Access-Control-Allow-Origin", "*"}}));
            }
        });
    }

    void open_page() {
        ASSERT_EQ(open_window(main_settings("http://ipc.localhost/page")), std::nullopt);
        ASSERT_TRUE(wait_loaded("http://ipc.localhost/page"));
    }

    std::optional<SchemeRequest> request_for(const std::string& url) {
        std::lock_guard lock(mutex_);
        for (const auto& request : requests_) {
            if (request.url == url)
                return request;
        }
        return std::nullopt;
    }

    std::mutex mutex_;
    std::condition_variable parked_ready_;
    std::vector<SchemeRequest> requests_;
    SchemeResponder parked_;
};

TEST_F(SchemeResponses, ReasonPhraseIsTheStandardOneOrOk) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        const std::vector<std::pair<int, std::string>> cases = {
            {200, "OK"},
            {201, "Created"},
            {299, "OK"},
            {404, "Not Found"},
            {418, "OK"},
            {451, "Unavailable For Legal Reasons"},
            {500, "Internal Server Error"},
            {599, "OK"},
        };
        for (const auto& [status, reason] : cases) {
            const std::string answer = evaluate(fetch_summary("/status/" + std::to_string(status)));
            EXPECT_EQ(json_at(answer, "/status"), std::to_string(status)) << answer;
            EXPECT_EQ(json_at(answer, "/statusText"), reason) << status;
            EXPECT_EQ(json_at(answer, "/body"), "status") << status;
        }
    });
}

TEST_F(SchemeResponses, HeadersWithValuesOutsideVisibleAsciiAndTabAreDroppedAlone) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        const std::string answer = evaluate(fetch_summary("/headers"));
        EXPECT_EQ(json_at(answer, "/status"), "200") << answer;
        EXPECT_EQ(json_at(answer, "/headers"),
                  R"({"x-after":"still here","x-good":"plain value; with=signs","x-tab":"a\tb"})")
            << answer;
        EXPECT_EQ(json_at(answer, "/body"), "headers");
    });
}

TEST_F(SchemeResponses, AnAnswerTheEngineRefusesBecomesBadRequest) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        const std::string answer = evaluate(fetch_summary("/refused"));
        EXPECT_EQ(json_at(answer, "/status"), "400") << answer;
        EXPECT_EQ(json_at(answer, "/statusText"), "Bad Request") << answer;
        EXPECT_EQ(json_at(answer, "/body"), "") << answer;
    });
}

TEST_F(SchemeResponses, HandlerGetsTheRequestInSchemeFormWithHeadersBodyAndLabel) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        // Every byte value, and more than one 1,024-byte chunk.
        std::string make_body =
            "const body = new Uint8Array(3000); for (let i = 0; i < body.length; ++i) body[i] = i * 7;";
        const std::string answer = evaluate(
            "(() => {" + make_body + " return " +
            fetch_summary("/echo/x?y=1&z=%20#frag", "{method: 'PUT', body, headers: {'X-Custom': 'v1'}}") +
            "})()");
        EXPECT_EQ(json_at(answer, "/body"), "echo") << answer;
        // The fragment the page gave travels too, as the engine reports it.
        auto request = request_for("ipc://localhost/echo/x?y=1&z=%20#frag");
        ASSERT_TRUE(request) << "no request in scheme form";
        EXPECT_EQ(request->method, "PUT");
        EXPECT_EQ(request->webview_label, "main");
        ASSERT_EQ(request->body.size(), 3000u);
        for (std::size_t i = 0; i < request->body.size(); ++i)
            ASSERT_EQ(request->body[i], static_cast<std::uint8_t>(i * 7)) << "at " << i;
        const auto custom = std::ranges::find_if(request->headers, [](const HttpHeader& header) {
            return header.name == "X-Custom" || header.name == "x-custom";
        });
        ASSERT_NE(custom, request->headers.end());
        EXPECT_EQ(custom->value, "v1");

        // A host under the scheme's name other than localhost keeps its name in the scheme form.
        const std::string other = evaluate(fetch_summary("http://ipc.other/x"));
        EXPECT_EQ(json_at(other, "/body"), "echo") << other;
        auto from_other = request_for("ipc://other/x");
        ASSERT_TRUE(from_other);
        EXPECT_EQ(from_other->method, "GET");
    });
}

TEST_F(SchemeResponses, RequestStaysPendingUntilAnotherThreadAnswers) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        on_loop([&] {
            webviews->run_script("main", "window.later = " + fetch_summary("/later") +
                                             "; window.later.then(() => window.settled = true);");
        });
        {
            std::unique_lock lock(mutex_);
            ASSERT_TRUE(parked_ready_.wait_for(lock, 20s, [&] { return parked_ != nullptr; }));
        }
        // The page's fetch is still waiting while the handler has not answered.
        EXPECT_EQ(evaluate("window.settled === true"), "false");

        SchemeResponder respond;
        {
            std::lock_guard lock(mutex_);
            respond = std::move(parked_);
        }
        respond(text_response(202, "answered later", {{"X-Good", "late"}}));
        const std::string answer = evaluate("window.later");
        EXPECT_EQ(json_at(answer, "/status"), "202") << answer;
        EXPECT_EQ(json_at(answer, "/statusText"), "Accepted");
        EXPECT_EQ(json_at(answer, "/headers/x-good"), "late");
        EXPECT_EQ(json_at(answer, "/body"), "answered later");
    });
}

} // namespace
} // namespace orv::testing
