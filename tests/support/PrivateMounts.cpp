/*
 * Runs a callback in a forked child that has a mount namespace of its own with one bind mount
 * added, and returns the callback's exit code. A pipe carries any setup failure back as text.
 */
#include "tests/support/PrivateMounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace testsupport {

namespace {

bool WriteText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return done;
}

// In the child: a mount namespace of its own, as root or through a user namespace.
const char* EnterPrivateMounts() {
    // Plain unshare needs privilege; without it, a user namespace maps the current user and group
    // to root inside, which then allows the mount namespace.
    if (::unshare(CLONE_NEWNS) == 0) return nullptr;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "neither a mount namespace nor a user namespace";
    // setgroups has to be denied before gid_map can be written from an unprivileged user
    // namespace.
    if (!WriteText("/proc/self/setgroups", "deny") ||
        !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "the user namespace's identity maps";
    return nullptr;
}

}  // namespace

std::optional<int> RunWithBindMount(const std::string& source, const std::string& target,
                                    const std::function<int()>& body, std::string& why) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        why = "no pipe";
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const char* failed = EnterPrivateMounts();
        // Mounts are made private, recursively, so the bind mount does not spread back into the
        // parent's namespace.
        if (failed == nullptr && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            failed = "the namespace's mounts cannot be made private";
        if (failed == nullptr && ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            failed = "the bind mount is refused";
        if (failed != nullptr) {
            std::string text = std::string(failed) + " (" + std::strerror(errno) + ")";
            if (::write(channel[1], text.data(), text.size()) < 0) {
            }
            ::_exit(254);
        }
        ::close(channel[1]);
        ::_exit(body() & 0x7F);
    }
    ::close(channel[1]);
    if (child < 0) {
        ::close(channel[0]);
        why = "no child process";
        return std::nullopt;
    }
    char text[256] = {};
    // Both write ends are closed by this point, so read returns 0 when the child gets through
    // setup, and returns text only when setup failed.
    const ssize_t got = ::read(channel[0], text, sizeof text - 1);
    ::close(channel[0]);
    int status = 0;
    // waitpid is retried after a signal interrupts it, so the child is always reaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (got > 0) {
        why = std::string(text, static_cast<std::size_t>(got));
        return std::nullopt;
    }
    // The body's exit code is masked to 0..127, which keeps it apart from 254 for setup failure
    // and 255 for death by a signal.
    if (!WIFEXITED(status)) return 255;
    return WEXITSTATUS(status);
}

}  // namespace testsupport
