// A full device of the test's own (POSIX): a character device node with the
// numbers of Linux's /dev/full, made at a path in a directory of the test's,
// so that no test opens, truncates or replaces the system's own device.
// Every write to it fails with ENOSPC.
#pragma once

#include <string>

namespace hovra::test {

// Makes the node at `path` and checks that a write to it fails with ENOSPC.
// False when it cannot be made so (making a node needs privilege, and a file
// system mounted nodev refuses to open one); the test then skips with why().
bool MakeFullDevice(const std::string& path);

// Why the last MakeFullDevice failed, for the skip message.
std::string FullDeviceFailure();

}  // namespace hovra::test
