#include <gtest/gtest.h>

#include "tests/vm/vm_fixture.h"

namespace qult::test {
namespace {

constexpr uint16_t S = 0x5151;  // a word below the arguments that must survive

struct FrameCase {
  uint8_t op;
  Words in;        // pushed above S, top last
  HostCall call;   // what the host sees
  Words out;       // the stack afterwards, S first
};

std::ostream& operator<<(std::ostream& os, const FrameCase& c) { return os << c.call.name; }

// Results: 0x0AAA for the file and listing calls, 0x0BBB for the wait.
const FrameCase kFrameCases[] = {
    {O(host_fopen_r), {0x0300}, {"fopen_r", {0x0300}}, {S, 0x0AAA}},
    {O(host_fopen_w), {0x0300}, {"fopen_w", {0x0300}}, {S, 0x0AAA}},
    {O(host_fread), {0x8000, 0x7FFE}, {"fread", {0x8000, 0x7FFE}}, {S, 0x0AAA}},
    {O(host_fwrite), {0x8000, 0x1234}, {"fwrite", {0x8000, 0x1234}}, {S, 0x0AAA}},
    {O(host_fclose), {}, {"fclose", {}}, {S, 0x0AAA}},
    {O(host_fblock), {0x9000, 0x0010, 0x0020}, {"fblock", {0x9000, 0x0010, 0x0020}}, {S, 0x0AAA}},
    {O(host_fdelete), {}, {"fdelete", {}}, {S, 0x0AAA}},
    {O(host_dir), {0, 0x0400}, {"dir", {0, 0x0400}}, {S, 0x0AAA}},
    {O(host_time), {0x0500}, {"time", {0x0500}}, {S, 0x0500}},
    {O(host_wait), {2, 5}, {"wait", {2, 5}}, {S, 0x0BBB, 5}},
};

class FrameCalls : public VmTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameCalls, TakeArgumentsAndLeaveTheResultInPlace) {
  const FrameCase& c = GetParam();
  Words in = {S};
  in.insert(in.end(), c.in.begin(), c.in.end());
  // The instruction after the call adds 1 to the new top: the top register and the
  // memory image must agree once the call is over.
  Exec({c.op, O(inc)}, in);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0], c.call);
  Words want = c.out;
  want.back() += 1;
  EXPECT_EQ(vm.DataStack(), want);
}
INSTANTIATE_TEST_SUITE_P(Machine, FrameCalls, ::testing::ValuesIn(kFrameCases));

TEST_F(VmTest, TimeFillsSevenWordsAndKeepsTheAddress) {
  Exec({O(host_time)}, {0x0500});
  const Words rec = {2024, 2, 29, 23, 59, 58, 999};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(mem.Word(static_cast<uint16_t>(0x0500 + 2 * i)), rec[i]);
  EXPECT_EQ(vm.DataStack(), (Words{0x0500}));
}

TEST_F(VmTest, TimeRecordOverTheStackIsSeenAsTheNewTop) {
  // dst is the slot the top word is written to for the call: the year lands on the
  // top, the month on the word below it.
  vm.Push(S);
  uint16_t p = static_cast<uint16_t>(vm.sp - 4);
  Exec({O(host_time)}, {p});
  EXPECT_EQ(vm.DataStack(), (Words{2, 2024}));
}

TEST_F(VmTest, FileReadWrapsAtTheTopOfMemory) {
  host.file = {1, 2, 3, 4};
  Exec({O(host_fread)}, {0xFFFE, 10});
  EXPECT_EQ(mem[0xFFFE], 1);
  EXPECT_EQ(mem[0xFFFF], 2);
  EXPECT_EQ(mem[0x0000], 3);
  EXPECT_EQ(mem[0x0001], 4);
  EXPECT_EQ(vm.DataStack(), (Words{0x0AAA}));
}

TEST_F(VmTest, WordCallsPassPlainValues) {
  host.keys = {4, 13};
  host.poll = 1;
  Exec({O(host_key), O(host_key), O(host_poll), O(litw), 0x41, 0x41, O(host_emit), O(litw), 0x0D,
        0x0D, O(host_print)},
       {S});
  EXPECT_EQ(vm.DataStack(), (Words{S, 4, 13, 1}));
  const std::vector<HostCall> want = {
      {"key", {}}, {"key", {}}, {"poll", {}}, {"emit", {0x4141}}, {"print", {0x0D0D}}};
  EXPECT_EQ(host.calls, want);
}

class RecordingNative : public NativeCode {
 public:
  Words args;
  std::vector<uint16_t> image;  // the stack's memory image while the code runs
  uint16_t Run(VmMemory& m, uint16_t x, uint16_t y, uint16_t addr, uint16_t stack) override {
    args = {x, y, addr, stack};
    for (uint16_t a = 0x79F6; a < 0x79FE; a += 2) image.push_back(m.Word(a));
    return 0x7777;
  }
};

TEST_F(VmTest, NativeRunsTheCodeWithItsThreeArguments) {
  RecordingNative native;
  Machine m(mem, host, &native);
  Put(kCode, {O(native), O(halt)});
  m.Push(S), m.Push(0x1111), m.Push(0x2222), m.Push(0x3333);
  m.ip = kCode;
  ASSERT_TRUE(m.RunCounted(10));
  EXPECT_EQ(native.args, (Words{0x1111, 0x2222, 0x3333, 0x79F6}));
  EXPECT_EQ(native.image, (Words{0x3333, 0x2222, 0x1111, S}));
  EXPECT_EQ(m.DataStack(), (Words{S, 0x7777}));
}

TEST_F(VmTest, NativeWithoutCodeLeavesZero) {
  Exec({O(native)}, {S, 1, 2, 3});
  EXPECT_EQ(vm.DataStack(), (Words{S, 0}));
}

}  // namespace
}  // namespace qult::test
