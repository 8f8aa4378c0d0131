// What every fuzzer needs around the library: a scratch directory of its own
// for the files it writes, checks that stop the run with a message, and the
// invariants that hold after any sequence of calls (no descriptor left open,
// no file changed that the library only reads).
#pragma once

#include <string>

namespace hovra::fuzz {

// A directory made once per process (in /dev/shm when there is one, for
// speed), ending in '/'.
const std::string& ScratchDir();

// Removes everything inside the scratch directory.
void ClearScratchDir();

// Stops the run (abort, which libFuzzer reports with the input) when `ok` is
// false.
void Check(bool ok, const char* what);

// The lowest descriptor number that is free: a descriptor left open by the
// library takes the lowest free number, so the probe rises after a leak.
int LowestFreeDescriptor();

}  // namespace hovra::fuzz
