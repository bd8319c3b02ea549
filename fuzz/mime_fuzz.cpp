// The MIME sniffer and the extension table. The first byte chooses: even, the rest is a body to sniff;
// odd, the rest is a path whose extension names a type.
//
// The sniffer answers a type of the form "type/subtype" and never "text/plain"; the extension table always
// answers a type.

#include "fuzz_check.h"

#include "support/mime.h"

#include <vector>

using namespace orv;

namespace {

void check_type(std::string_view type) {
    const std::size_t slash = type.find('/');
    ORV_FUZZ_CHECK(slash != std::string_view::npos && slash > 0 && slash + 1 < type.size());
    ORV_FUZZ_CHECK(type.find_first_of(" \t\r\n") == std::string_view::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 1) {
        const std::string_view path(reinterpret_cast<const char*>(rest.data()), rest.size());
        check_type(mime_from_extension(path));
        return 0;
    }
    const auto sniffed = sniff_mime_type(rest);
    if (!sniffed)
        return 0;
    check_type(*sniffed);
    ORV_FUZZ_CHECK(*sniffed != "text/plain");
    return 0;
}
