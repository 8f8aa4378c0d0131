// How the commands' results reach a stream, standard output above all, and
// how writing ends: every byte delivered, a pipe whose reader has gone (the
// reader of `hovra height ... | head -1` wants no more), or a failure with
// the system's reason.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace hovra::cli {

// Makes a write to a pipe without a reader fail with EPIPE instead of
// ending the program by SIGPIPE, so that a command ends as it chooses, its
// staging files removed. Called once, at the start; Windows has no SIGPIPE.
void IgnoreBrokenPipeSignal();

enum class Delivery {
  kComplete,    // everything arrived
  kReaderGone,  // the stream is a pipe or socket that its reader closed
  kFailed,      // a write failed otherwise
};

// The delivery that a write which failed with `error` (an errno value, 0
// when unknown) ends in; `reason` gets the system's text for `error`.
Delivery FailedDelivery(std::FILE* stream, int error, std::string& reason);

// Writes `bytes` to `stream`: kComplete when all were taken, else how it
// failed, with the reason.
Delivery Write(std::FILE* stream, std::string_view bytes, std::string& reason);

// Flushes `stream` and tells whether everything written to it so far
// arrived, or how it failed, with the reason. An earlier failed write whose
// reason the C library did not keep counts as kReaderGone when the stream is
// a pipe or socket whose reader has gone, else as kFailed, "a write failed".
Delivery Flush(std::FILE* stream, std::string& reason);

}  // namespace hovra::cli
