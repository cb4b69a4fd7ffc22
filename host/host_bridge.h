// The machine's host calls, connected to the keyboard, the screen, the printer and the
// services (workspace files, library listing, clock, delay).
#pragma once
#include <cstdint>
#include <functional>

#include "vm/host_calls.h"
#include "vm/vm_memory.h"

namespace qult {

class Keyboard;
class ScreenModel;

// The file, listing, clock and delay calls. Each returns the result word of its call.
class Services {
 public:
  virtual ~Services() = default;
  virtual uint16_t FileOpenRead(const VmMemory& m, uint16_t name) = 0;
  virtual uint16_t FileOpenWrite(const VmMemory& m, uint16_t name) = 0;
  virtual uint16_t FileRead(VmMemory& m, uint16_t dst, uint16_t max) = 0;
  virtual uint16_t FileWrite(const VmMemory& m, uint16_t src, uint16_t n) = 0;
  virtual uint16_t FileClose() = 0;
  virtual uint16_t FileBlock(VmMemory& m, uint16_t dst, uint16_t off, uint16_t n) = 0;
  virtual uint16_t FileDelete() = 0;
  virtual uint16_t Dir(VmMemory& m, uint16_t next, uint16_t dst) = 0;
  virtual void Time(VmMemory& m, uint16_t dst) = 0;
  virtual uint16_t Wait(uint16_t f, uint16_t secs) = 0;
};

// The stand-in until the workspace file service exists: every file call fails, the
// listing is empty; the clock and the delay work.
class BasicServices : public Services {
 public:
  // `scan` is ScanKeyboard; `before_wait` shows pending screen output before a delay.
  BasicServices(std::function<int()> scan, std::function<void()> before_wait = {})
      : scan_(std::move(scan)), before_wait_(std::move(before_wait)) {}
  uint16_t FileOpenRead(const VmMemory&, uint16_t) override { return 0; }
  uint16_t FileOpenWrite(const VmMemory&, uint16_t) override { return 0; }
  uint16_t FileRead(VmMemory&, uint16_t, uint16_t) override { return 0; }
  uint16_t FileWrite(const VmMemory&, uint16_t, uint16_t) override { return 0; }
  uint16_t FileClose() override { return 0; }
  uint16_t FileBlock(VmMemory&, uint16_t, uint16_t, uint16_t) override { return 0; }
  uint16_t FileDelete() override { return 0; }
  uint16_t Dir(VmMemory&, uint16_t, uint16_t) override { return 0; }
  void Time(VmMemory& m, uint16_t dst) override;
  uint16_t Wait(uint16_t f, uint16_t secs) override;

 private:
  std::function<int()> scan_;
  std::function<void()> before_wait_;
};

// The date and time record of host.time: year, month, day, hour, minute, second,
// millisecond, from the local clock.
void WriteTimeRecord(VmMemory& m, uint16_t dst);
// host.wait: wait `secs` seconds (signed) unless interrupted; every pass asks `scan`
// (ScanKeyboard) and subtracts its result from f; ends early when f reaches 0.
uint16_t WaitSeconds(uint16_t f, uint16_t secs, const std::function<int()>& scan);

class HostBridge : public HostCalls {
 public:
  using PrintFn = void (*)(uint16_t word);
  HostBridge(Keyboard* keyboard, ScreenModel* screen, Services* services,
             PrintFn print = nullptr)
      : keyboard_(keyboard), screen_(screen), services_(services), print_(print) {}
  void SetPrinter(PrintFn print) { print_ = print; }
  void SetServices(Services* s) { services_ = s; }

  uint16_t Key() override;
  void Emit(uint16_t word) override;
  uint16_t Poll() override;
  void Print(uint16_t word) override;
  uint16_t FileOpenRead(const VmMemory& m, uint16_t name) override {
    return services_->FileOpenRead(m, name);
  }
  uint16_t FileOpenWrite(const VmMemory& m, uint16_t name) override {
    return services_->FileOpenWrite(m, name);
  }
  uint16_t FileRead(VmMemory& m, uint16_t dst, uint16_t max) override {
    return services_->FileRead(m, dst, max);
  }
  uint16_t FileWrite(const VmMemory& m, uint16_t src, uint16_t n) override {
    return services_->FileWrite(m, src, n);
  }
  uint16_t FileClose() override { return services_->FileClose(); }
  uint16_t FileBlock(VmMemory& m, uint16_t dst, uint16_t off, uint16_t n) override {
    return services_->FileBlock(m, dst, off, n);
  }
  uint16_t FileDelete() override { return services_->FileDelete(); }
  uint16_t Dir(VmMemory& m, uint16_t next, uint16_t dst) override {
    return services_->Dir(m, next, dst);
  }
  void Time(VmMemory& m, uint16_t dst) override { services_->Time(m, dst); }
  uint16_t Wait(uint16_t f, uint16_t secs) override { return services_->Wait(f, secs); }

 private:
  Keyboard* keyboard_;
  ScreenModel* screen_;
  Services* services_;
  PrintFn print_;
};

}  // namespace qult
