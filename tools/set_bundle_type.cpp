// Rewrites the package-kind marker that the shell carries in its executable, so that a packaged shell
// reports the kind of package it came in:
//
//     set_bundle_type <executable> <DEB|RPM|APP|MSI|NSS>
//
// The marker is "__FENRA_BUNDLE_TYPE_VAR_" followed by three capital letters and the end of the text. Every
// such marker in the file is rewritten (normally there is one). The file is replaced as a whole: the new
// content goes to a temporary file beside it, keeps the old one's mode, and is renamed over it, so an
// interrupted run never leaves a half-written executable.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view prefix = "__FENRA_BUNDLE_TYPE_VAR_";
constexpr std::array<std::string_view, 5> kinds = {"DEB", "RPM", "APP", "MSI", "NSS"};

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

int fail(const std::string& message) {
    std::fprintf(stderr, "set_bundle_type: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return fail("usage: set_bundle_type <executable> <DEB|RPM|APP|MSI|NSS>");
    const std::string path = argv[1];
    const std::string_view kind = argv[2];
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
        return fail("unknown package kind \"" + std::string(kind) + "\": expected one of DEB, RPM, APP, MSI, NSS");

    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return fail(path + ": " + std::strerror(errno));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(path + ": cannot be read");
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();

    std::size_t rewritten = 0;
    const std::string_view text(bytes.data(), bytes.size());
    for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
        const std::size_t letters = at + prefix.size();
        if (letters + 3 >= bytes.size() || !is_capital(bytes[letters]) || !is_capital(bytes[letters + 1]) ||
            !is_capital(bytes[letters + 2]) || bytes[letters + 3] != '\0')
            continue;
        std::copy(kind.begin(), kind.end(), bytes.begin() + static_cast<std::ptrdiff_t>(letters));
        ++rewritten;
    }
    if (rewritten == 0)
        return fail(path + ": no package-kind marker found (is this the shell's executable?)");

    const std::string temporary = path + ".bundle-type.tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return fail(temporary + ": cannot be written");
        }
    }
    if (chmod(temporary.c_str(), status.st_mode & 07777) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        std::remove(temporary.c_str());
        return fail(path + ": cannot be replaced: " + std::strerror(code));
    }
    std::printf("%s: package kind set to %.*s\n", path.c_str(), static_cast<int>(kind.size()), kind.data());
    return 0;
}
