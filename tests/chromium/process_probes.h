#pragma once

#include <chrono>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::testing {

// Reads `fd` until end of file, or until `stop_after` appears when it is not empty. Gives up at the timeout.
inline std::string read_from(int fd, std::chrono::milliseconds timeout, const std::string& stop_after = "") {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (stop_after.empty() || text.find(stop_after) == std::string::npos) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Waits until process `pid` has ended (without reaping it), up to the timeout. True when it has.
inline bool wait_for_end(pid_t pid, std::chrono::milliseconds timeout) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return false;
    pollfd entry{pidfd, POLLIN, 0};
    const bool ended = poll(&entry, 1, static_cast<int>(timeout.count())) == 1;
    close(pidfd);
    return ended;
}

// What /proc says descriptor `fd` of this process refers to, such as "pipe:[1234]" or "/dev/null".
inline std::string fd_target(pid_t pid, int fd) {
    char buffer[256];
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// The targets of every descriptor a freshly started shell holds, one per line.
inline std::string descriptors_of_a_new_child() {
    std::string listing;
    if (FILE* shell = popen("readlink /proc/$$/fd/*", "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, shell)) > 0)
            listing.append(buffer, got);
        pclose(shell);
    }
    return listing;
}

} // namespace orv::testing
