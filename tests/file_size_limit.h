// A file-size limit for a stretch of a test, with SIGXFSZ ignored so that a write past it
// fails instead of ending the process; the old limit and handler come back when it goes
// out of scope, also when an assertion leaves the test early.
#pragma once
#include <signal.h>
#include <sys/resource.h>

namespace qult::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &was_);
    handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit small = was_;
    small.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &was_);
    signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit was_;
  sighandler_t handler_;
  bool ok_;
};

}  // namespace qult::test
