// Accelerator texts, as menu items carry them.
//
// An accelerator that reads has one main key and reads again, to the same accelerator, from its
// modifiers and its key's code name written in any case; refusals carry one of the engine's texts.

#include "fuzz_check.h"

#include "support/accelerator.h"

#include <cctype>

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    auto accelerator = parse_accelerator(text);
    if (!accelerator) {
        const std::string& message = accelerator.error().message;
        ORV_FUZZ_CHECK(message.starts_with("Found empty token while parsing accelerator: ") ||
                       message.starts_with("Invalid accelerator format: \"") ||
                       message.starts_with("Couldn't recognize \""));
        return 0;
    }
    ORV_FUZZ_CHECK(!accelerator->key.empty());

    std::string written;
    if (accelerator->super)
        written += "super + ";
    if (accelerator->alt)
        written += "ALT+";
    if (accelerator->control)
        written += "Ctrl+";
    if (accelerator->shift)
        written += " Shift\t+";
    std::string key = accelerator->key;
    if (size % 2 == 1)
        for (char& c : key)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    written += key;
    auto again = parse_accelerator(written);
    ORV_FUZZ_CHECK(again.has_value());
    ORV_FUZZ_CHECK(*again == *accelerator);

    const std::string label = accelerator_label(*accelerator);
    ORV_FUZZ_CHECK(!label.empty());
    ORV_FUZZ_CHECK(label.starts_with("Ctrl+") == accelerator->control);
    return 0;
}
