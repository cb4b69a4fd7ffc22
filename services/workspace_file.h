// The one workspace file that may be open at a time, behind the seven file host calls.
// A workspace file is a 2-byte little-endian length L followed by L bytes of content.
//
// Writing is atomic: the new content goes to a temporary file in the same directory,
// which is flushed to the disk and renamed over NAME.qlw only when every byte is
// written and the file is closed; a save that fails part way leaves the old file as it
// was. Reading is checked: the content is read into a host buffer whole and handed to
// the validator before a single byte is copied into the machine's memory.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vm/vm_memory.h"

namespace qult {

class WorkspaceFile {
 public:
  // Empty when the content may enter the machine; otherwise why it may not.
  using Validator = std::function<std::string(const uint8_t* content, size_t n)>;

  // Files live in `dir` (the current directory by default).
  explicit WorkspaceFile(std::string dir = ".") : dir_(std::move(dir)) {}
  ~WorkspaceFile();
  WorkspaceFile(const WorkspaceFile&) = delete;
  WorkspaceFile& operator=(const WorkspaceFile&) = delete;

  void SetValidator(Validator v) { validate_ = std::move(v); }

  // The file name of the 8-byte name field at `name`: its characters up to the first
  // blank, at most 8, and ".qlw".
  static std::string FileName(const VmMemory& m, uint16_t name);

  uint16_t OpenRead(const VmMemory& m, uint16_t name);                 // host.fopen_r
  uint16_t OpenWrite(const VmMemory& m, uint16_t name);                // host.fopen_w
  uint16_t Read(VmMemory& m, uint16_t dst, uint16_t max);              // host.fread
  uint16_t Write(const VmMemory& m, uint16_t src, uint16_t n);         // host.fwrite
  uint16_t Close();                                                    // host.fclose
  uint16_t Block(VmMemory& m, uint16_t dst, uint16_t off, uint16_t n); // host.fblock
  uint16_t Delete();                                                   // host.fdelete

  // Why the last read or block read was refused by the validator (empty if it was not).
  const std::string& refusal() const { return refusal_; }

 private:
  enum class Mode { kClosed, kRead, kWrite };
  std::string Path(const std::string& file) const { return dir_ + "/" + file; }
  bool ReadContent(std::vector<uint8_t>* out);
  bool Commit();
  void Discard();

  std::string dir_;
  Validator validate_;
  Mode mode_ = Mode::kClosed;
  int fd_ = -1;
  std::string name_;       // the file name last built
  std::string temp_;       // the temporary file of a write in progress
  uint16_t length_ = 0;    // L of the open file
  bool written_ = false;   // a write mode file holds its whole content
  enum class Buffer { kEmpty, kValid, kRefused } buffer_state_ = Buffer::kEmpty;
  std::vector<uint8_t> buffer_;
  std::string refusal_;
};

}  // namespace qult
