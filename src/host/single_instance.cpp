/*
 * Decides by a file lock which start is the running shell, and carries one short request from a
 * later start to it over a Unix socket. claim comes first and fixes the role: the lock holder then
 * calls listen, and the other calls activate_running. Requests arrive through the window system's
 * loop in on_connection, which runs the callback before it answers. The lock is held as long as
 * the object lives, and it is what entitles the holder to replace the socket file.
 */
#include "host/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace orv {

namespace {

// Both sides compare these byte for byte and by length, so a running shell and a later start must
// agree on them. The texts carry no data.
constexpr std::string_view request = "activate\n";
constexpr std::string_view answer = "ok\n";
// How long a later start waits for the running shell: it may still be setting up its socket.
constexpr auto connect_patience = std::chrono::seconds(5);

// Reads errno, so it must come straight after the call that failed.
std::string system_error(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The path must fit with its closing zero. On Linux sun_path has 108 bytes, so 107 characters are
// the longest accepted; "/instance.sock" takes 14 of them, which leaves 93 for the folder.
Result<sockaddr_un> socket_address(const std::string& folder) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder + "/instance.sock";
    if (path.size() >= sizeof address.sun_path)
        return fail("the data folder's path is too long for the instance socket: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Creates the folder and its missing parents, readable by the user alone where it is new.
Result<void> make_folder(const std::string& folder) {
    // The search starts at 1 to skip the leading slash. For "/home/u/data" the parts are "/home",
    // "/home/u" and, when no slash is left, the whole path. Existing parts are passed over, also
    // when another start makes them at the same moment.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(system_error("cannot create " + part));
        if (slash == std::string::npos)
            return {};
    }
}

// Two seconds for each send or receive. The running shell serves its peers on the main thread, so
// a silent peer must not hold the loop without limit.
void set_timeouts(int fd) {
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which ends
        // the process by default. A send may also take only part of the text; the loop sends the
        // rest.
        const ssize_t written = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool read_exactly(int fd, std::string_view expected) {
    std::string got;
    char buffer[16];
    while (got.size() < expected.size()) {
        // Asks for no more than the bytes still expected, since a stream may deliver the text in
        // pieces. End of stream, an error and a timeout all count as failure.
        const ssize_t count = recv(fd, buffer, std::min(sizeof buffer, expected.size() - got.size()), 0);
        if (count <= 0)
            return false;
        got.append(buffer, static_cast<std::size_t>(count));
    }
    return got == expected;
}

} // namespace

SingleInstance::SingleInstance(Role role, int lock_fd, std::string folder)
    : role_(role), lock_fd_(lock_fd), folder_(std::move(folder)) {}

// The order matters. The loop stops watching before the descriptor closes, and the socket file
// goes while the lock is still held; after unlocking, the same path could already belong to a new
// shell.
SingleInstance::~SingleInstance() {
    if (watch_ != 0 && system_ != nullptr)
        system_->unwatch_fd(watch_);
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink((folder_ + "/instance.sock").c_str());
    }
    if (lock_fd_ >= 0)
        close(lock_fd_);
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::string& folder) {
    if (auto made = make_folder(folder); !made)
        return std::unexpected(std::move(made.error()));
    const std::string lock_path = folder + "/instance.lock";
    // O_CLOEXEC keeps child programs from inheriting the descriptor, which would hold the lock
    // after the shell has ended. The lock file itself is left in place.
    const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(system_error("cannot open " + lock_path));
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Primary, fd, folder));
    // close may change errno, so it is saved first. Only EWOULDBLOCK means another shell holds the
    // lock; other errors fail the claim.
    const int error = errno;
    close(fd);
    if (error != EWOULDBLOCK)
        return fail("cannot lock " + lock_path + ": " + std::strerror(error));
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Secondary, -1, folder));
}

Result<void> SingleInstance::listen(platform::WindowSystem& system, std::function<void()> activate) {
    auto address = socket_address(folder_);
    if (!address)
        return std::unexpected(std::move(address.error()));
    // A socket file left by a shell that did not end cleanly: the lock says no shell listens on it now.
    unlink(address->sun_path);
    // Non-blocking, so that accepting on the main thread returns at once if the peer has already
    // gone.
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0)
        return fail(system_error("cannot make the instance socket"));
    // bind creates the socket file with the process's umask, so it is narrowed to the user for
    // that call. The umask is process-wide and is put back before the result is looked at.
    const mode_t old_mask = umask(0077);
    const int bound = bind(listen_fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    umask(old_mask);
    if (bound != 0 || ::listen(listen_fd_, 8) != 0)
        return fail(system_error(std::string("cannot listen on ") + address->sun_path));
    system_ = &system;
    activate_ = std::move(activate);
    // The callback holds this object's address, so the object must outlive the watch; the
    // destructor ends it. Zero means no watch was made.
    watch_ = system.watch_fd(listen_fd_, platform::WindowSystem::FdInterest::Read,
                             [this](platform::WindowSystem::FdReady) { on_connection(); });
    if (watch_ == 0)
        return fail("the window system cannot watch the instance socket");
    return {};
}

void SingleInstance::on_connection() {
    const int peer = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
        return;
    set_timeouts(peer);
    // Only a start by the same user may bring the window forward.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const bool same_user = getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
                           credentials.uid == getuid();
    if (same_user && read_exactly(peer, request)) {
        // The callback runs before the answer, so a later start that reads the answer knows its
        // request was carried out.
        if (activate_)
            activate_();
        (void)write_all(peer, answer);
    }
    close(peer);
}

Result<void> SingleInstance::activate_running() {
    auto address = socket_address(folder_);
    if (!address)
        return std::unexpected(std::move(address.error()));
    const auto give_up = std::chrono::steady_clock::now() + connect_patience;
    for (;;) {
        // Each attempt uses a new socket, as one whose connect failed cannot portably be used
        // again. Attempts are 100 ms apart, and the deadline is checked after an attempt, so at
        // least one is made.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return fail(system_error("cannot make a socket"));
        set_timeouts(fd);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
            // Once connected there is no second try: a missing or wrong answer is reported as a
            // failure.
            const bool answered = write_all(fd, request) && read_exactly(fd, answer);
            close(fd);
            if (answered)
                return {};
            return fail("the running Orvendale Music did not answer");
        }
        close(fd);
        if (std::chrono::steady_clock::now() >= give_up)
            return fail("the running Orvendale Music cannot be reached at " + std::string(address->sun_path));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace orv
