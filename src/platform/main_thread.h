#pragma once

#include <future>
#include <memory>
#include <optional>
#include <type_traits>

#include "platform/window_system.h"

namespace orv::platform {

// Runs `work` on the main thread and waits for its answer: directly when called there, otherwise posted
// with a one-shot reply. Yields nothing when the loop dropped the task without running it (it has ended).
template <typename F>
auto run_on_main(WindowSystem& system, F&& work)
    -> std::optional<std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, std::monostate,
                                        std::invoke_result_t<F>>> {
    using R = std::invoke_result_t<F>;
    if (system.on_main_thread()) {
        if constexpr (std::is_void_v<R>) {
            work();
            return std::monostate{};
        } else {
            return work();
        }
    }
    auto reply = std::make_shared<std::promise<R>>();
    auto answer = reply->get_future();
    system.post([reply, &work]() mutable {
        if constexpr (std::is_void_v<R>) {
            work();
            reply->set_value();
        } else {
            reply->set_value(work());
        }
    });
    reply.reset();
    try {
        if constexpr (std::is_void_v<R>) {
            answer.get();
            return std::monostate{};
        } else {
            return answer.get();
        }
    } catch (const std::future_error&) {
        return std::nullopt; // the task was destroyed unrun: the loop is gone
    }
}

} // namespace orv::platform
