#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/window_system.h"

namespace orv {

// A one-shot veto: the application answers on it before its callback returns.
class Veto {
public:
    void veto() { vetoed_ = true; }
    bool vetoed() const { return vetoed_; }

private:
    bool vetoed_ = false;
};

namespace loop {
// The loop has started and the configured windows exist.
struct Ready {};
// A native event of a window of the store. `close_veto` is set for close requests only.
struct WindowEvent {
    std::string label;
    platform::WindowEvent event;
    Veto* close_veto = nullptr;
};
// The last window is gone (no code) or someone asked the loop to end (with a code).
struct ExitRequested {
    std::optional<int> code;
    Veto* veto = nullptr;
};
// The loop has ended; the last event.
struct Exit {};
} // namespace loop

using LoopEvent = std::variant<loop::Ready, loop::WindowEvent, loop::ExitRequested, loop::Exit>;

} // namespace orv
