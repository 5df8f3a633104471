// Runs a test body where a folder is bind-mounted inside another, in a mount
// namespace of its own, so that a test can put a mount point in a tree
// without touching the host's mounts.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// Runs `body` in a child process of a private mount namespace (as root, or
// as root of a user namespace of its own) in which the host folder `source`
// is bind-mounted at the host folder `target`; the body's result (0 to 127),
// which the child exits with. nullopt, with the reason in `why`, when no
// such namespace or mount can be made here; 255 when the body crashed.
std::optional<int> RunWithBindMount(const std::string& source, const std::string& target,
                                    const std::function<int()>& body, std::string& why);

}  // namespace testsupport
