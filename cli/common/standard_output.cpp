#include "cli/common/standard_output.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#if !defined(_WIN32)
#include <poll.h>
#include <sys/stat.h>
#endif

namespace hovra::cli {

namespace {

// Whether `stream` writes to a pipe or socket that no one reads any more: a
// write to it can only fail. Linux and the BSDs report that end as an error
// condition to poll.
bool ReaderHasGone(std::FILE* stream) {
#if defined(_WIN32)
  static_cast<void>(stream);
  return false;
#else
  const int fd = fileno(stream);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return false;
  if (!S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode)) return false;
  pollfd probe{fd, POLLOUT, 0};
  return poll(&probe, 1, 0) == 1 && (probe.revents & (POLLERR | POLLHUP)) != 0;
#endif
}

}  // namespace

void IgnoreBrokenPipeSignal() {
#if defined(SIGPIPE)
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

Delivery FailedDelivery(std::FILE* stream, int error, std::string& reason) {
  if (error == 0 && ReaderHasGone(stream)) error = EPIPE;
  reason = error != 0 ? std::strerror(error) : "a write failed";
  return error == EPIPE ? Delivery::kReaderGone : Delivery::kFailed;
}

Delivery Write(std::FILE* stream, std::string_view bytes, std::string& reason) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size()) {
    return Delivery::kComplete;
  }
  return FailedDelivery(stream, errno, reason);
}

Delivery Flush(std::FILE* stream, std::string& reason) {
  errno = 0;
  const bool flushed = std::fflush(stream) == 0;
  if (flushed && std::ferror(stream) == 0) return Delivery::kComplete;
  return FailedDelivery(stream, flushed ? 0 : errno, reason);
}

}  // namespace hovra::cli
