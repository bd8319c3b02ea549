#include "bridge/shell_builder.h"

#include <cstdint>

#include "bridge/embedded_scripts.h"
#include "bridge/script_template.h"
#include "support/json_writer.h"
#include "support/random.h"
#include "support/z85.h"

namespace orv {

Result<InvokeKey> InvokeKey::generate() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto drawn = fill_random(bytes); !drawn)
        return std::unexpected(std::move(drawn.error()));
    // Z85 turns each 4 bytes into 5 characters, so 16 bytes give exactly the 20 that fill text_.
    auto text = z85_encode(bytes);
    bytes.fill(0);
    InvokeKey key;
    std::copy(text->begin(), text->end(), key.text_.begin());
    return key;
}

bool InvokeKey::matches(std::string_view candidate) const {
    return secrets_equal(std::string_view(text_.data(), text_.size()), candidate);
}

Result<ShellBuilder> ShellBuilder::create() {
    auto key = InvokeKey::generate();
    if (!key)
        return std::unexpected(std::move(key.error()));
    // These names must match the script's placeholders exactly, since rendering fails on a missing
    // or a surplus one.
    const TemplateValue values[] = {
        {"os_name", json_string(page_os_name)},
        {"fetch_channel_data_command", json_string(channel_fetch_command)},
        {"invoke_key", json_string(key->reveal_for_script())},
    };
    auto script = render_script_template(embedded::ipc_transport_js, values);
    if (!script)
        return std::unexpected(std::move(script.error()));
    return ShellBuilder{*key, std::move(*script)};
}

} // namespace orv
