// The services behind the file, listing, clock and delay host calls: the workspace
// file (checked on the way in), the library listing, the clock and the delay.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "vm/host_calls.h"
#include "services/clock.h"
#include "services/library.h"
#include "services/workspace_file.h"

namespace qult {

class WorkspaceServices : public Services {
 public:
  // `scan` is ScanKeyboard, `wait_input` sleeps until a key arrives or the time is up;
  // `before_wait` shows pending screen output before a delay. Files live in `dir`.
  WorkspaceServices(ScanFn scan, WaitInputFn wait_input, std::function<void()> before_wait = {},
                    std::string dir = ".");

  uint16_t FileOpenRead(const VmMemory& m, uint16_t name) override { return file_.OpenRead(m, name); }
  uint16_t FileOpenWrite(const VmMemory& m, uint16_t name) override { return file_.OpenWrite(m, name); }
  uint16_t FileRead(VmMemory& m, uint16_t dst, uint16_t max) override { return file_.Read(m, dst, max); }
  uint16_t FileWrite(const VmMemory& m, uint16_t src, uint16_t n) override { return file_.Write(m, src, n); }
  uint16_t FileClose() override { return file_.Close(); }
  uint16_t FileBlock(VmMemory& m, uint16_t dst, uint16_t off, uint16_t n) override {
    return file_.Block(m, dst, off, n);
  }
  uint16_t FileDelete() override { return file_.Delete(); }
  uint16_t Dir(VmMemory& m, uint16_t next, uint16_t dst) override { return library_.NextName(m, next, dst); }
  void Time(VmMemory& m, uint16_t dst) override { GetDateTime(m, dst); }
  uint16_t Wait(uint16_t f, uint16_t secs) override;

  WorkspaceFile& file() { return file_; }

 private:
  WorkspaceFile file_;
  Library library_;
  ScanFn scan_;
  WaitInputFn wait_input_;
  std::function<void()> before_wait_;
};

}  // namespace qult
