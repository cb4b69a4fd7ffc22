// Machine code on the emulated processor: registers on entry, the far return, the
// callback, the PC's video memory and ports, and everything the host refuses.
#include "platform/x86_runner.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "platform/adapter.h"

namespace qult::platform {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kCode = 0x3000;
constexpr uint16_t kStack = 0x79F0;

class RecordingHost : public CodeHost {
 public:
  uint16_t answer = 1;
  int stop_after = -1;  // StopRequested answers true from this call on (-1: never)
  int asked = 0;
  std::vector<std::pair<uint16_t, uint16_t>> calls;
  uint16_t Callback(VmMemory&, uint16_t list, uint16_t count) override {
    calls.emplace_back(list, count);
    return answer;
  }
  bool StopRequested() override { return stop_after >= 0 && ++asked > stop_after; }
};

class MachineCodeTest : public ::testing::Test {
 protected:
  CodeRun Run(const Bytes& code, uint16_t bx = 0, uint16_t cx = 0) {
    for (size_t i = 0; i < code.size(); ++i) mem[static_cast<uint16_t>(kCode + i)] = code[i];
    return RunMachineCode(mem, {.ip = kCode, .bx = bx, .cx = cx, .sp = kStack}, host);
  }
  void SetUp() override {
    if (!MachineCodeEmulated()) GTEST_SKIP() << "built without the processor emulator";
  }
  VmMemory mem;
  RecordingHost host;
};

// With or without the emulator.
TEST(MachineCodeStub, PassesItsRegistersAndReturnsTheAnswer) {
  VmMemory mem;
  RecordingHost host;
  host.answer = 0x1234;
  mem[kCode] = 0xFF, mem[kCode + 1] = 0x1C;   // call far [si]
  mem[kCode + 2] = 0xCB;                       // retf
  CodeRun r = RunMachineCode(mem, {.ip = kCode, .bx = 0x9000, .cx = 2, .sp = kStack}, host);
  EXPECT_EQ(r.end, CodeEnd::kReturned);
  EXPECT_EQ(r.ax, 0x1234);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0], (std::pair<uint16_t, uint16_t>{0x9000, 2}));
  EXPECT_EQ(mem.Word(kCallbackRef), kCallbackEntry);
  EXPECT_EQ(mem.Word(kCallbackRef + 2), kHostSegment);
}

TEST_F(MachineCodeTest, ArithmeticOnTheEntryRegisters) {
  CodeRun r = Run({0x89, 0xC8,         // mov ax, cx
                   0x29, 0xD8,         // sub ax, bx
                   0xD1, 0xE0,         // shl ax, 1
                   0x05, 0x34, 0x12,   // add ax, 0x1234
                   0x89, 0xFA,         // mov dx, di        (DI holds the entry address)
                   0x29, 0xD0,         // sub ax, dx
                   0xCB},              // retf
                  3, 10);
  ASSERT_EQ(r.end, CodeEnd::kReturned);
  EXPECT_EQ(r.ax, static_cast<uint16_t>((10 - 3) * 2 + 0x1234 - kCode));
}

TEST_F(MachineCodeTest, ALoopSumsItsCounter) {
  CodeRun r = Run({0x31, 0xC0,   // xor ax, ax
                   0x01, 0xC8,   // again: add ax, cx
                   0xE2, 0xFC,   // loop again
                   0xCB},        // retf
                  0, 100);
  ASSERT_EQ(r.end, CodeEnd::kReturned);
  EXPECT_EQ(r.ax, 5050);
}

TEST_F(MachineCodeTest, StringInstructionsCopyAndScanTheMachinesMemory) {
  const char text[] = "HELLO";
  for (int i = 0; i < 5; ++i) mem[0x9000 + i] = static_cast<uint8_t>(text[i]);
  CodeRun r = Run({0xFC,               // cld
                   0xBE, 0x00, 0x90,   // mov si, 0x9000
                   0xBF, 0x00, 0xA0,   // mov di, 0xA000
                   0xB9, 0x05, 0x00,   // mov cx, 5
                   0xF3, 0xA4,         // rep movsb
                   0xBF, 0x00, 0xA0,   // mov di, 0xA000
                   0xB0, 0x4C,         // mov al, 'L'
                   0xB9, 0x05, 0x00,   // mov cx, 5
                   0xF2, 0xAE,         // repne scasb
                   0x89, 0xF8,         // mov ax, di        (one past the first L)
                   0xCB});             // retf
  ASSERT_EQ(r.end, CodeEnd::kReturned);
  EXPECT_EQ(r.ax, 0xA003);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mem[0xA000 + i], text[i]);
}

TEST_F(MachineCodeTest, TheStackLiesBelowTheGivenTopAndTheCallbackKeepsTheRegisters) {
  mem.SetWord(kStack, 0xBEEF);
  host.answer = 7;
  CodeRun r = Run({0xBA, 0xE8, 0x03,   // mov dx, 1000
                   0x52,               // push dx
                   0xFF, 0x1C,         // call far [si]
                   0x5B,               // pop bx
                   0x01, 0xD8,         // add ax, bx
                   0x01, 0xD0,         // add ax, dx
                   0x89, 0xE3,         // mov bx, sp
                   0x29, 0xD8,         // sub ax, bx
                   0xCB});             // retf
  ASSERT_EQ(r.end, CodeEnd::kReturned);
  // The far return address takes the 4 bytes below the top.
  EXPECT_EQ(r.ax, static_cast<uint16_t>(7 + 1000 + 1000 - (kStack - 4)));
  EXPECT_EQ(mem.Word(kStack), 0xBEEF);
}

TEST_F(MachineCodeTest, VideoMemoryAndPortsAreTheEmulatedAdapters) {
  Video().Reset();
  Video().SetVideoMode(6);
  CodeRun r = Run({0xB8, 0x00, 0xB8,         // mov ax, 0xB800
                   0x8E, 0xC0,               // mov es, ax
                   0x26, 0xC6, 0x06, 0x01, 0x00, 0x5A,  // mov byte [es:1], 0x5A
                   0xBA, 0xD4, 0x03,         // mov dx, 0x3D4
                   0xB8, 0x0C, 0x12,         // mov ax, 0x120C   (CRTC register 12 := 0x12)
                   0xEF,                     // out dx, ax
                   0x31, 0xC0,               // xor ax, ax
                   0x8E, 0xD8,               // mov ds, ax
                   0xBA, 0xDA, 0x03,         // mov dx, 0x3DA
                   0xEC,                     // wait: in al, dx   (the status: retrace?)
                   0xA8, 0x08,               // test al, 8
                   0x74, 0xFB,               // jz wait
                   0xA0, 0x49, 0x04,         // mov al, [0x449]  (the BIOS video mode)
                   0xCB});                   // retf
  ASSERT_EQ(r.end, CodeEnd::kReturned);
  EXPECT_EQ(r.ax, 6);
  EXPECT_EQ(Video().CgaMemory()[1], 0x5A);
  EXPECT_EQ(Video().CgaStart(), 0x1200);
  Video().Reset();
}

TEST_F(MachineCodeTest, WhatTheHostDoesNotServeEndsTheRun) {
  struct Case {
    const char* what;
    Bytes code;
  };
  const Case cases[] = {
      {"int 21h", {0xCD, 0x21, 0xCB}},
      {"int3", {0xCC, 0xCB}},
      {"in al, 60h", {0xE4, 0x60, 0xCB}},
      {"out 80h, al", {0xE6, 0x80, 0xCB}},
      {"hlt", {0xF4, 0xCB}},
      {"div by zero", {0x31, 0xC9, 0xF7, 0xF1, 0xCB}},          // xor cx, cx; div cx
      {"invalid opcode", {0x0F, 0x0B, 0xCB}},                    // ud2
      {"read 2000:0000", {0xB8, 0x00, 0x20, 0x8E, 0xD8, 0xA0, 0x00, 0x00, 0xCB}},
      // mov ax, 0; mov ds, ax; mov [0x1000], al: the host's low memory stays out of reach
      {"write 0000:1000", {0x31, 0xC0, 0x8E, 0xD8, 0xA2, 0x00, 0x10, 0xCB}},
      {"write BIOS data", {0x31, 0xC0, 0x8E, 0xD8, 0xA2, 0x49, 0x04, 0xCB}},
      {"jmp far F000:1234", {0xEA, 0x34, 0x12, 0x00, 0xF0}},
      {"run video memory", {0xEA, 0x00, 0x00, 0x00, 0xB8}},
  };
  for (const Case& c : cases) {
    CodeRun r = Run(c.code);
    EXPECT_EQ(r.end, CodeEnd::kRefused) << c.what;
    // A refused run leaves nothing behind for the next one.
    r = Run({0xB8, 0x07, 0x00,   // mov ax, 7
             0xCB});             // retf
    EXPECT_EQ(r.end, CodeEnd::kReturned) << "after " << c.what;
    EXPECT_EQ(r.ax, 7);
  }
}

TEST_F(MachineCodeTest, AnEndlessLoopStopsWhenTheHostAsks) {
  host.stop_after = 3;
  CodeRun r = Run({0xEB, 0xFE});   // again: jmp again
  EXPECT_EQ(r.end, CodeEnd::kInterrupted);
  EXPECT_EQ(host.asked, 4);
}

TEST_F(MachineCodeTest, CodeThatKeepsCallingTheCallbackIsAskedToo) {
  host.stop_after = 1;
  CodeRun r = Run({0xFF, 0x1C,    // again: call far [si]
                   0xEB, 0xFC});  // jmp again
  EXPECT_EQ(r.end, CodeEnd::kInterrupted);
  EXPECT_GT(host.calls.size(), 1000u);
}

TEST(MachineCodeWithoutEmulator, OnlyTheStubRuns) {
  if (MachineCodeEmulated()) GTEST_SKIP() << "built with the processor emulator";
  VmMemory mem;
  RecordingHost host;
  mem[0x3000] = 0x90;  // nop
  EXPECT_EQ(RunMachineCode(mem, {.ip = 0x3000, .sp = kStack}, host).end, CodeEnd::kUnavailable);
}

}  // namespace
}  // namespace qult::platform
