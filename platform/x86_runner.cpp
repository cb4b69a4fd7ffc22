#include "platform/x86_runner.h"

#include "platform/adapter.h"

#ifdef QULT_HAVE_X86EMU
#include <x86emu.h>
#endif

namespace qult::platform {
namespace {

// The far call through [SI] and the far return: the code that hands its registers to
// the callback and returns its answer.
constexpr uint8_t kCallbackStub[] = {0xFF, 0x1C, 0xCB};

void SetCallbackReference(VmMemory& m) {
  m.SetWord(kCallbackRef, kCallbackEntry);
  m.SetWord(static_cast<uint16_t>(kCallbackRef + 2), kHostSegment);
}

}  // namespace

#ifndef QULT_HAVE_X86EMU

bool MachineCodeEmulated() { return false; }

CodeRun RunMachineCode(VmMemory& m, const CodeEntry& entry, CodeHost& host) {
  SetCallbackReference(m);
  for (size_t i = 0; i < sizeof kCallbackStub; ++i)
    if (m[static_cast<uint16_t>(entry.ip + i)] != kCallbackStub[i]) return {CodeEnd::kUnavailable, 0};
  return {CodeEnd::kReturned, host.Callback(m, entry.bx, entry.cx)};
}

#else

namespace {

constexpr uint32_t kCodeBase = static_cast<uint32_t>(kCodeSegment) << 4;
constexpr uint32_t kVideoStart = 0xA0000, kVideoEnd = 0xC0000;
constexpr uint32_t kBiosDataStart = 0x400, kBiosDataEnd = 0x500;
constexpr uint32_t kBiosVideoMode = 0x449, kBiosColumns = 0x44A;

// The adapters' ports and the directions in which they answer.
struct PortRow {
  uint16_t port;
  bool out;
  bool in;
};
constexpr PortRow kPorts[] = {
    {0x3B4, true, false},  // Hercules CRT controller index
    {0x3B5, true, true},   // Hercules CRT controller data
    {0x3B8, true, false},  // Hercules mode control
    {0x3BA, false, true},  // Hercules status
    {0x3C4, true, false},  // EGA sequencer index
    {0x3C5, true, true},   // EGA sequencer data
    {0x3CE, true, false},  // EGA graphics controller index
    {0x3CF, true, true},   // EGA graphics controller data
    {0x3D4, true, false},  // CGA and EGA CRT controller index
    {0x3D5, true, true},   // CGA and EGA CRT controller data
    {0x3DA, false, true},  // CGA and EGA status
};

bool PortServed(uint32_t port, bool out) {
  for (const PortRow& p : kPorts)
    if (p.port == port) return out ? p.out : p.in;
  return false;
}

struct Run {
  VmMemory* mem;
  CodeHost* host;
  bool refused = false;
};

constexpr uint32_t kTextPage = 0xB8000, kTextPageEnd = 0xBC000;

// The text page of a text mode, when the host serves it.
bool TextByte(Run& run, uint32_t linear, uint8_t* value, bool write) {
  return linear >= kTextPage && linear < kTextPageEnd && Video().Showing() == ScanOut::kText &&
         run.host->TextMemory(static_cast<uint16_t>(linear - kTextPage), value, write);
}

Run& RunOf(x86emu_t* e) { return *static_cast<Run*>(e->_private); }

void Refuse(x86emu_t* e) {
  RunOf(e).refused = true;
  x86emu_stop(e);
}

bool InCodeSegment(uint32_t linear) { return linear - kCodeBase < 0x10000; }

// One byte of the emulated bus; false when nothing answers there.
bool ReadByte(Run& run, uint32_t linear, bool fetch, uint8_t* value) {
  if (InCodeSegment(linear)) {
    *value = (*run.mem)[static_cast<uint16_t>(linear - kCodeBase)];
    return true;
  }
  if (fetch) return false;
  if (TextByte(run, linear, value, false)) return true;
  if (linear >= kVideoStart && linear < kVideoEnd) {
    uint16_t segment = linear < 0xB0000 ? 0xA000 : 0xB000;
    *value = Video().Read(segment, static_cast<uint16_t>(linear - (uint32_t{segment} << 4)));
    return true;
  }
  if (linear >= kBiosDataStart && linear < kBiosDataEnd) {
    uint16_t columns = Video().BiosColumns();
    *value = linear == kBiosVideoMode    ? Video().BiosVideoMode()
             : linear == kBiosColumns    ? static_cast<uint8_t>(columns)
             : linear == kBiosColumns + 1 ? static_cast<uint8_t>(columns >> 8)
                                          : 0;
    return true;
  }
  return false;
}

bool WriteByte(Run& run, uint32_t linear, uint8_t value) {
  if (InCodeSegment(linear)) {
    (*run.mem)[static_cast<uint16_t>(linear - kCodeBase)] = value;
    return true;
  }
  if (TextByte(run, linear, &value, true)) return true;
  if (linear >= kVideoStart && linear < kVideoEnd) {
    uint16_t segment = linear < 0xB0000 ? 0xA000 : 0xB000;
    Video().Write(segment, static_cast<uint16_t>(linear - (uint32_t{segment} << 4)), value);
    return true;
  }
  return false;
}

unsigned Bus(x86emu_t* e, uint32_t addr, uint32_t* val, unsigned type) {
  Run& run = RunOf(e);
  unsigned size = type & 0xFF;
  unsigned kind = type & ~0xFFu;
  int bytes = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
  // A word that starts at offset 0xFFFF of the machine's memory wraps to offset 0, as on
  // the 8086.
  auto at = [addr](int i) {
    uint32_t a = addr + static_cast<uint32_t>(i);
    return InCodeSegment(addr) ? kCodeBase + ((a - kCodeBase) & 0xFFFF) : a;
  };
  if (kind == X86EMU_MEMIO_I || kind == X86EMU_MEMIO_O) {
    bool out = kind == X86EMU_MEMIO_O;
    for (int i = 0; i < bytes; ++i)
      if (!PortServed(addr + i, out)) {
        if (!out) *val = 0xFFFFFFFF;
        Refuse(e);
        return 1;
      }
    if (out) {
      for (int i = 0; i < bytes; ++i)
        Video().Out(static_cast<uint16_t>(addr + i), static_cast<uint8_t>(*val >> (8 * i)));
    } else {
      uint32_t v = 0;
      for (int i = 0; i < bytes; ++i) v |= uint32_t{Video().In(static_cast<uint16_t>(addr + i))} << (8 * i);
      *val = v;
    }
    return 0;
  }
  if (kind == X86EMU_MEMIO_W) {
    for (int i = 0; i < bytes; ++i)
      if (!WriteByte(run, at(i), static_cast<uint8_t>(*val >> (8 * i)))) {
        Refuse(e);
        return 1;
      }
    return 0;
  }
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    uint8_t b;
    if (!ReadByte(run, at(i), kind == X86EMU_MEMIO_X, &b)) {
      *val = 0xFFFFFFFF;
      Refuse(e);
      return 1;
    }
    v |= uint32_t{b} << (8 * i);
  }
  *val = v;
  return 0;
}

// Every interrupt, software or fault, ends the run: the host serves none.
int Interrupt(x86emu_t* e, uint8_t, unsigned) {
  Refuse(e);
  return 1;
}

// Before every instruction: entering the host's segment stops the run, so that the
// callback or the return can be taken outside the emulator.
int CodeCheck(x86emu_t* e) { return e->x86.R_CS == kHostSegment ? 1 : 0; }

bool StackWord(x86emu_t* e, uint16_t offset, uint16_t* w) {
  Run& run = RunOf(e);
  uint32_t at = e->x86.R_SS_BASE + offset;
  uint8_t lo, hi;
  if (!ReadByte(run, at, false, &lo) ||
      !ReadByte(run, e->x86.R_SS_BASE + static_cast<uint16_t>(offset + 1), false, &hi))
    return false;
  *w = static_cast<uint16_t>(lo | hi << 8);
  return true;
}

// One emulator for the whole run of the program (making one costs far more than a short
// piece of code takes); each run starts from its reset state.
class Emulator {
 public:
  Emulator() : e_(x86emu_new(0, 0)) {}
  ~Emulator() { x86emu_done(e_); }
  x86emu_t* Fresh() {
    if (e_) x86emu_reset(e_);
    return e_;
  }

 private:
  x86emu_t* e_;
};

}  // namespace

bool MachineCodeEmulated() { return true; }

CodeRun RunMachineCode(VmMemory& m, const CodeEntry& entry, CodeHost& host) {
  SetCallbackReference(m);
  static Emulator emulator;
  x86emu_t* e = emulator.Fresh();
  if (!e) return {CodeEnd::kUnavailable, 0};
  Run run{&m, &host};
  e->_private = &run;
  x86emu_set_memio_handler(e, Bus);
  x86emu_set_intr_handler(e, Interrupt);
  x86emu_set_code_handler(e, CodeCheck);

  x86emu_set_seg_register(e, e->x86.R_CS_SEL, kCodeSegment);
  x86emu_set_seg_register(e, e->x86.R_DS_SEL, kCodeSegment);
  x86emu_set_seg_register(e, e->x86.R_ES_SEL, kCodeSegment);
  x86emu_set_seg_register(e, e->x86.R_SS_SEL, kCodeSegment);
  // The far return address: the return trap.
  uint16_t sp = entry.sp;
  sp = static_cast<uint16_t>(sp - 2);
  m.SetWord(sp, kHostSegment);
  sp = static_cast<uint16_t>(sp - 2);
  m.SetWord(sp, kReturnEntry);
  e->x86.R_SP = sp;
  e->x86.R_IP = entry.ip;
  e->x86.R_DI = entry.ip;
  e->x86.R_BX = entry.bx;
  e->x86.R_CX = entry.cx;
  e->x86.R_SI = kCallbackRef;
  e->x86.R_FLG = F_ALWAYS_ON | F_IF;

  uint64_t next_poll = e->x86.R_TSC + kInstructionSlice;
  for (;;) {
    uint64_t before = e->x86.R_TSC;
    e->max_instr = next_poll;
    x86emu_run(e, X86EMU_RUN_MAX_INSTR);
    if (run.refused) return {CodeEnd::kRefused, 0};
    if (e->x86.R_CS == kHostSegment) {
      if (e->x86.R_IP == kReturnEntry) return {CodeEnd::kReturned, e->x86.R_AX};
      if (e->x86.R_IP != kCallbackEntry) return {CodeEnd::kRefused, 0};
      uint16_t ax = host.Callback(m, e->x86.R_BX, e->x86.R_CX);
      // The far return of the callback: IP and CS from the code's stack.
      uint16_t ip, cs;
      if (!StackWord(e, e->x86.R_SP, &ip) ||
          !StackWord(e, static_cast<uint16_t>(e->x86.R_SP + 2), &cs))
        return {CodeEnd::kRefused, 0};
      e->x86.R_SP = static_cast<uint16_t>(e->x86.R_SP + 4);
      e->x86.R_IP = ip;
      x86emu_set_seg_register(e, e->x86.R_CS_SEL, cs);
      e->x86.R_AX = ax;
    } else if ((e->x86.mode & _MODE_HALTED) || e->x86.R_TSC == before) {
      return {CodeEnd::kRefused, 0};  // hlt, or a stop without progress
    }
    // Code that keeps calling the callback is asked as often as code that never does.
    if (e->x86.R_TSC >= next_poll) {
      if (host.StopRequested()) return {CodeEnd::kInterrupted, 0};
      next_poll = e->x86.R_TSC + kInstructionSlice;
    }
  }
}

#endif

}  // namespace qult::platform
