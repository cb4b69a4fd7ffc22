/*
 * Moves workspace content between one open file and the machine's memory, answering 1 for success
 * and 0 for failure. An open sets mode_, which decides what later calls accept: Read and Block
 * need a file opened for reading, Write one opened for writing. Reads go through ReadContent and
 * the validator to CopyIn; Write fills a temporary file, and Close picks Commit or Discard by
 * written_. Each open begins with Close, so a complete write still pending is committed first.
 */
#include "services/workspace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qult {
namespace {

constexpr size_t kMaxContent = 0x7FFE;

// Read or write exactly n bytes at pos; false on any error or a short transfer.
bool ReadAt(int fd, off_t pos, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = pread(fd, p, n, pos);
    if (r < 0 && errno == EINTR) continue;
    // Zero means end of file, so a file shorter than its length word claims fails here.
    if (r <= 0) return false;
    p += r, pos += r, n -= static_cast<size_t>(r);
  }
  return true;
}

bool WriteAt(int fd, off_t pos, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = pwrite(fd, p, n, pos);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r, pos += r, n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

WorkspaceFile::~WorkspaceFile() { Close(); }

// A field holding "WS1" and five blanks gives "WS1.qlw"; an all-blank one gives ".qlw", which both
// opens refuse.
std::string WorkspaceFile::FileName(const VmMemory& m, uint16_t name) {
  std::string s;
  for (int i = 0; i < 8; ++i) {
    uint8_t c = m[static_cast<uint16_t>(name + i)];
    if (c == ' ') break;
    s += static_cast<char>(c);
  }
  return s + ".qlw";
}

uint16_t WorkspaceFile::OpenRead(const VmMemory& m, uint16_t name) {
  Close();
  name_ = FileName(m, name);
  buffer_state_ = Buffer::kEmpty;
  length_ = 0;
  // Names come from the interpreter, which allows only letters and digits; anything
  // that could leave the directory is refused all the same.
  if (name_.find('/') != std::string::npos || name_ == ".qlw") return 0;
  // O_NONBLOCK: a named pipe of that name must not wait for a writer; it is refused
  // below as a file that is not a plain one.
  fd_ = open(Path(name_).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return 0;
  // Set before the checks below, so that after a failure there the next Close still releases the
  // descriptor.
  mode_ = Mode::kRead;
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  uint8_t l[2];
  if (!ReadAt(fd_, 0, l, 2)) return 0;
  length_ = static_cast<uint16_t>(l[0] | l[1] << 8);
  return 1;
}

uint16_t WorkspaceFile::OpenWrite(const VmMemory& m, uint16_t name) {
  Close();
  name_ = FileName(m, name);
  buffer_state_ = Buffer::kEmpty;
  length_ = 0;
  written_ = false;
  if (name_.find('/') != std::string::npos || name_ == ".qlw") return 0;
  // The same directory keeps the later rename within one file system, where it replaces the old
  // file in one step.
  std::string t = Path("." + name_ + ".XXXXXX");
  fd_ = mkostemp(t.data(), O_CLOEXEC);
  if (fd_ < 0) return 0;
  // mkostemp creates the file readable by its owner alone.
  fchmod(fd_, 0644);
  temp_ = t;
  mode_ = Mode::kWrite;
  return 1;
}

bool WorkspaceFile::ReadContent(std::vector<uint8_t>* out) {
  out->resize(length_);
  return length_ == 0 || ReadAt(fd_, 2, out->data(), length_);
}

// Content longer than max is refused, not cut. A result of 0 with an empty refusal_ means the
// cause was not the validator.
uint16_t WorkspaceFile::Read(VmMemory& m, uint16_t dst, uint16_t max) {
  refusal_.clear();
  if (mode_ != Mode::kRead || length_ > max) return 0;
  std::vector<uint8_t> content;
  if (!ReadContent(&content)) return 0;
  if (validate_) {
    refusal_ = validate_(content.data(), content.size());
    if (!refusal_.empty()) return 0;
  }
  m.CopyIn(dst, content.data(), content.size());
  return 1;
}

uint16_t WorkspaceFile::Write(const VmMemory& m, uint16_t src, uint16_t n) {
  if (mode_ != Mode::kWrite) return 0;
  std::vector<uint8_t> bytes(2 + size_t{n});
  bytes[0] = static_cast<uint8_t>(n);
  bytes[1] = static_cast<uint8_t>(n >> 8);
  m.CopyOut(src, bytes.data() + 2, n);
  // Cleared first: if this write fails, Close discards the file even when an earlier Write had
  // succeeded.
  written_ = false;
  if (ftruncate(fd_, 0) != 0 || !WriteAt(fd_, 0, bytes.data(), bytes.size())) return 0;
  written_ = true;
  length_ = n;
  return 1;
}

// The temporary file becomes NAME.qlw once it is on the disk.
bool WorkspaceFile::Commit() {
  bool ok = fsync(fd_) == 0;
  // close stands on the left of && so that it runs even after a failed fsync.
  ok = close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok) ok = rename(temp_.c_str(), Path(name_).c_str()) == 0;
  if (!ok) {
    unlink(temp_.c_str());
  } else {
    // Flushing the directory makes the rename itself last through a crash; a failure here does not
    // change the result.
    int d = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
      fsync(d);
      close(d);
    }
  }
  temp_.clear();
  return ok;
}

void WorkspaceFile::Discard() {
  close(fd_);
  fd_ = -1;
  unlink(temp_.c_str());
  temp_.clear();
}

uint16_t WorkspaceFile::Close() {
  Mode mode = mode_;
  mode_ = Mode::kClosed;
  if (mode == Mode::kClosed) return 0;
  if (mode == Mode::kWrite) {
    if (written_) return Commit() ? 1 : 0;
    Discard();  // nothing complete was written: the old file stays as it was
    return 0;
  }
  int r = close(fd_);
  fd_ = -1;
  return r == 0 ? 1 : 0;
}

uint16_t WorkspaceFile::Block(VmMemory& m, uint16_t dst, uint16_t off, uint16_t n) {
  // The sum is taken in 32 bits: off 0xFFFF with n 2 gives 0x10001, where 16 bits would wrap to 1
  // and pass.
  if (mode_ != Mode::kRead || uint32_t{off} + n > length_ || length_ > kMaxContent) return 0;
  if (buffer_state_ == Buffer::kEmpty) {
    refusal_.clear();
    // Assumed refused until proved valid, so a failed read or check holds for later blocks until
    // the next open.
    buffer_state_ = Buffer::kRefused;
    if (!ReadContent(&buffer_)) return 0;
    if (validate_) refusal_ = validate_(buffer_.data(), buffer_.size());
    if (!refusal_.empty()) return 0;
    buffer_state_ = Buffer::kValid;
  }
  if (buffer_state_ != Buffer::kValid) return 0;
  m.CopyIn(dst, buffer_.data() + off, n);
  return 1;
}

// In write mode this drops the temporary file and then removes the existing NAME.qlw as well.
uint16_t WorkspaceFile::Delete() {
  Mode mode = mode_;
  if (mode == Mode::kClosed) return 0;
  mode_ = Mode::kClosed;
  if (mode == Mode::kWrite) {
    Discard();
  } else {
    int r = close(fd_);
    fd_ = -1;
    if (r != 0) return 0;
  }
  return unlink(Path(name_).c_str()) == 0 ? 1 : 0;
}

}  // namespace qult
