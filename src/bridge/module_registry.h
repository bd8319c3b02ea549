#pragma once

#include "bridge/invoke.h"
#include "context/access_table.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// A call as routing hands it to a module: the message with its command reduced to the name after "|", the
// web view that sent it with its window and document, the access entries that granted it (absent when no entry did, as
// for the channel fetch command) and the reply path. The module replies exactly once through `reply`,
// at once or later from any thread; it may copy the responder to do so.
struct Call {
    InvokeMessage message;
    std::string webview_label;
    std::string window_label;
    std::optional<std::vector<AccessEntry>> grants;
    Responder reply;
    // The document the web view showed when the call arrived (BridgeHost::document_id): what a call
    // leaves behind in the web view (a listener, parked data) belongs to that document and dies with it.
    std::uint64_t document = 0;
};

// Handles one call; returns false when the module does not know the command (routing then rejects it and
// the module must not reply).
using CommandHandler = std::function<bool(Call&)>;

struct CommandModule {
    std::string name;
    CommandHandler handler;
};

// The registered modules in registration order. The lock is held while a module is looked up and for as
// long as its handler runs; a handler that has to wait hands its work to another thread and returns.
class ModuleRegistry {
  public:
    enum class Dispatch { Handled, NotHandled, NoModule };

    void add(CommandModule module);
    // Calls the handler of the first module named `module`.
    Dispatch dispatch(std::string_view module, Call& call);
    std::vector<std::string> names() const;

  private:
    mutable std::mutex mutex_;
    std::vector<CommandModule> modules_;
};

} // namespace orv
