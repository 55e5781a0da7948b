// An owned file descriptor.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quiltern {

// Owns one file descriptor; close() reports the close's own error, which for a written file can
// be the first sign that the bytes did not reach the disk.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // 0, or the errno of a failed close. Linux releases the descriptor even when close is
  // interrupted, so EINTR is no failure.
  int close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
  }

 private:
  int fd_;
};

}  // namespace quiltern
