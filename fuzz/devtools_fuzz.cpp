// The DevTools message reader: what the engine writes on its pipe, NUL-ended JSON messages, read by
// DevToolsConnection as its main loop drives it.
//
// The first byte sets the size of the pieces the engine writes (1 to 256 bytes, the connection reading
// after each piece); the rest is the byte stream. Four requests are pending when the stream starts; the
// reply handler of request 2 pumps the connection from inside itself, as a nested blocking call does, and
// the first event handler sends a request of its own. The stream then ends.
//
// The connection must dispatch exactly the messages that a separate reading of the stream finds (each
// complete JSON object with the id of a pending request as its reply, each other object with a string
// method and no id as an event), each pending request must hear exactly once (its reply or the closed
// error), and the element a handler holds must stay the same while a nested pump parses other messages.

#include "fuzz_check.h"

#include "platform/chromium/devtools_connection.h"

#include <fcntl.h>
#include <set>
#include <unistd.h>

using namespace orv::platform::chromium;
namespace dom = simdjson::dom;

namespace {

struct Expected {
    std::size_t replies = 0;
    std::size_t events = 0;
};

// Reads the stream as the connection should: complete messages only, each parsed on its own.
Expected expected_dispatches(std::string_view stream, std::set<std::uint64_t> pending) {
    Expected expected;
    dom::parser parser;
    while (true) {
        const std::size_t end = stream.find('\0');
        if (end == std::string_view::npos)
            break;
        const simdjson::padded_string message(stream.substr(0, end));
        stream.remove_prefix(end + 1);
        dom::object fields;
        if (parser.parse(message).get_object().get(fields))
            continue;
        dom::element id_field;
        if (!fields["id"].get(id_field)) {
            std::uint64_t id = 0;
            if (!id_field.get_uint64().get(id) && pending.erase(id) == 1)
                ++expected.replies;
            continue;
        }
        std::string_view method;
        if (!fields["method"].get_string().get(method))
            ++expected.events;
    }
    return expected;
}

struct Pipe {
    Pipe() {
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            std::abort();
    }
    ~Pipe() {
        close_end(0);
        close_end(1);
    }
    void close_end(int which) {
        if (fds[which] >= 0)
            close(fds[which]);
        fds[which] = -1;
    }
    int fds[2] = {-1, -1};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = std::size_t{data[0]} + 1;
    std::string_view stream = orv::fuzz::text_of(data + 1, size - 1);
    // The pipe holds 64 KiB; a longer stream would stall the writer, which plays the engine in this thread.
    if (stream.size() > 60000)
        stream = stream.substr(0, 60000);

    Pipe from_engine, to_engine;
    auto connection = std::make_unique<DevToolsConnection>(from_engine.fds[0], to_engine.fds[1]);
    from_engine.close_end(0);
    to_engine.close_end(1);
    ORV_FUZZ_CHECK(!connection->closed());

    std::size_t replies = 0, closed_replies = 0, events = 0;
    int heard[5] = {0, 0, 0, 0, 0};
    for (std::uint64_t id = 1; id <= 4; ++id) {
        connection->send("Test.call", "{}", id % 2 ? "" : "SESSION", [&, id](const Reply& reply) {
            ++heard[id];
            // The closed error comes while the connection closes; an engine's error reply before that.
            if (!reply) {
                ++(connection->closed() ? closed_replies : replies);
                return;
            }
            ++replies;
            const std::string before = simdjson::to_string(*reply);
            if (id == 2) {
                connection->on_readable();
                ORV_FUZZ_CHECK(simdjson::to_string(*reply) == before);
            }
        });
    }
    connection->set_event_handler([&](std::string_view method, dom::element params, std::string_view session) {
        ++events;
        const std::string text = simdjson::to_string(params);
        (void)method;
        (void)session;
        if (events == 1)
            connection->send("Test.fromEvent", "{\"a\":1}");
        ORV_FUZZ_CHECK(simdjson::to_string(params) == text);
    });
    bool closed_heard = false;
    connection->set_closed_handler([&] { closed_heard = true; });

    const Expected expected = expected_dispatches(stream, {1, 2, 3, 4});

    std::string_view left = stream;
    while (!left.empty()) {
        const std::size_t n = std::min(piece, left.size());
        const ssize_t written = write(from_engine.fds[1], left.data(), n);
        ORV_FUZZ_CHECK(written > 0);
        left.remove_prefix(static_cast<std::size_t>(written));
        connection->on_readable();
    }
    from_engine.close_end(1);
    connection->on_readable();

    ORV_FUZZ_CHECK(connection->closed());
    ORV_FUZZ_CHECK(closed_heard);
    ORV_FUZZ_CHECK(replies == expected.replies);
    ORV_FUZZ_CHECK(events == expected.events);
    ORV_FUZZ_CHECK(replies + closed_replies == 4);
    for (std::uint64_t id = 1; id <= 4; ++id)
        ORV_FUZZ_CHECK(heard[id] == 1);
    return 0;
}
