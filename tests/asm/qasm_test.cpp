// The assembler run on small sources: data encodings and the diagnostics a developer sees.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Result {
  // What pclose returns, or -1 if the command could not be started; the tests only compare it with
  // 0.
  int status;
  std::string output;            // standard error
  std::vector<uint8_t> image;
};

// Each call gets a directory of its own: the tests may run in parallel processes.
// Unless the flags say otherwise, every routine is assembled, reached or not.
Result Assemble(const std::string& name, const std::string& source, const std::string& flags = "--no-share --keep-all") {
  static int calls = 0;
  std::string dir = std::string(SCRATCH_DIR) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                    std::to_string(calls++);
  std::filesystem::create_directories(dir);
  std::string src = dir + "/" + name + ".qa", bin = dir + "/" + name + ".bin";
  std::ofstream(src) << source;
  // A file left by an earlier run would otherwise pass for the output of an assembly that failed.
  std::remove(bin.c_str());
  // popen captures standard output only, so the diagnostics are redirected into it.
  std::string cmd = std::string(QASM) + " -q " + flags + " -o " + bin + " " + src + " 2>&1";
  Result r{};
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) r.output += buf;
  // pclose waits for the assembler to end, so the image is complete before it is read. If there is
  // no image file, r.image stays empty.
  r.status = p ? pclose(p) : -1;
  std::ifstream in(bin, std::ios::binary);
  r.image.assign(std::istreambuf_iterator<char>(in), {});
  return r;
}

// The smallest complete program. Tests append it after their own source, which keeps the line
// numbers in the expected messages counting from that source's first line.
const char* kMain = ": Main ( -- ) halt ;\nstart Main\n";

// Assembles the items at 0x0900 and returns the first n bytes there. The image covers all 64K
// addresses, so an address is also an index into it.
std::vector<uint8_t> DataBytes(const std::string& items, size_t n) {
  Result r = Assemble("data", "data D @ 0x0900 " + items + " end\n" + kMain);
  EXPECT_EQ(r.status, 0) << r.output;
  // An image of another size gives an empty vector, which fails the caller's comparison instead of
  // indexing past the end.
  if (r.image.size() != 0x10000) return {};
  return std::vector<uint8_t>(r.image.begin() + 0x900, r.image.begin() + 0x900 + static_cast<long>(n));
}

TEST(Qasm, DataItems) {
  using B = std::vector<uint8_t>;
  // A real is a sign and exponent byte followed by ten decimal digits, two a byte, read as a
  // fraction. 3.141592654 is 0.3141592654 times 10 to the 1, so the first byte is 0x40 + 1.
  EXPECT_EQ(DataBytes("real 3.141592654", 6), (B{0x41, 0x31, 0x41, 0x59, 0x26, 0x54}));
  // The sign is the top bit: 0x80 + 0x41 = 0xC1.
  EXPECT_EQ(DataBytes("real -1", 6), (B{0xC1, 0x10, 0, 0, 0, 0}));
  EXPECT_EQ(DataBytes("real 0.5", 6), (B{0x40, 0x50, 0, 0, 0, 0}));
  // The smallest exponent tried: 0.1 times 10 to the -63 gives 0x40 - 63 = 1. The next case is the
  // largest, 0x40 + 63 = 0x7F.
  EXPECT_EQ(DataBytes("real 1E-64", 6), (B{0x01, 0x10, 0, 0, 0, 0}));
  EXPECT_EQ(DataBytes("real 9.999999999E62", 6), (B{0x7F, 0x99, 0x99, 0x99, 0x99, 0x99}));
  EXPECT_EQ(DataBytes("real 0", 6), (B{0, 0, 0, 0, 0, 0}));
  // A bare string is just its codes, ctext puts a length byte in front and ztext a zero byte
  // behind.
  EXPECT_EQ(DataBytes("\"⍴⍳A\" ctext \"∇\" ztext \"x\"", 7), (B{0xBC, 0xB3, 'A', 1, 0xAD, 'x', 0}));
  // After `words` each number takes two bytes, low byte first, until `bytes` switches back; `fill
  // 2 7` stores two sevens.
  EXPECT_EQ(DataBytes("1 words 0x1234 bytes 2 fill 2 7 '⍵'", 7), (B{1, 0x34, 0x12, 2, 7, 7, 0xFF}));
  // &D is the plain address, while ^Main is 2 * 0x0800 + 1 = 0x1001, again low byte first.
  EXPECT_EQ(DataBytes("&D ^Main", 4), (B{0x00, 0x09, 0x01, 0x10}));  // Main lands at 0x0800
}

TEST(Qasm, DiagnosticsNameTheFileAndLine) {
  struct { const char* source; const char* message; } cases[] = {
      {": A ( -- ) Nowhere ;\n", "e.qa:1: undefined name 'Nowhere'"},
      {": A ( -- )\n  1 if 2\n;\n", "e.qa:2: unclosed if"},
      {": A\n 1 ;\n", "e.qa:1: routine 'A' needs its stack effect"},
      {": A ( -- ) ;\n: A ( -- ) ;\n", "e.qa:2: 'A' already defined at"},
      {": A ( n -- ) for 1 exit next ;\n", "e.qa:1: return inside a for loop"},
      {": A ( -- ) local X word B ;\n: B ( -- ) local Y word A ;\n", "cannot have locals"},
      {"data D @ 0x0900 1 2 expect 0x0903 end\n", "e.qa:1: expected address 0x0903 here, found 0x0902"},
      {"enum E\n  P\n  Q\nend\nexpect Q 2\n", "e.qa:5: Q is 1 where the code here needs 2"},
      {"data D \"⍴\xE2\x8C\x80\" end\n", "e.qa:1: character with no internal code"},
      {": A ( n -- ) for B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B "
       "B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B "
       "B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B B next ;\n: B ( -- ) ;\n",
       "for loop body too long"},
  };
  for (auto& c : cases) {
    Result r = Assemble("e", std::string(c.source) + kMain);
    EXPECT_NE(r.status, 0) << c.source;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << "source:\n" << c.source << "output:\n" << r.output;
  }
}

// A sequence written in many places is shared and the image shrinks; that shared code
// computes the same is shown by every image test, which runs on the shared image.
TEST(Qasm, RepeatedSequencesAreShared) {
  std::string src = "ram V word\n";
  for (int i = 0; i < 6; ++i)
    src += ": R" + std::to_string(i) + " ( a -- b ) V @ + V @ + 1000 + ;\n";
  src += ": Main ( -- ) halt ;\nstart Main\n";
  // Passing flags replaces the default ones, so the second assembly runs without --no-share.
  Result plain = Assemble("plain", src), shared = Assemble("shared", src, "--keep-all");
  ASSERT_EQ(plain.status, 0) << plain.output;
  ASSERT_EQ(shared.status, 0) << shared.output;
  // Measures code size by counting nonzero bytes, as the image itself always has the same length.
  // Code bytes that are zero go uncounted, so the figure serves for comparing images only.
  auto used = [](const std::vector<uint8_t>& img) {
    int n = 0;
    for (int a = 0x0800; a < 0x6E7C; ++a) n += img[static_cast<size_t>(a)] != 0;
    return n;
  };
  // The margin asks for a real saving over the six equal bodies, not a byte or two.
  EXPECT_LT(used(shared.image), used(plain.image) - 30);
  // Routines on a hot path keep their code as written.
  Result hot = Assemble("hot", src + "hot R0 R1 R2 R3 R4 R5\n", "--keep-all");
  ASSERT_EQ(hot.status, 0) << hot.output;
  EXPECT_EQ(used(hot.image), used(plain.image));
}

// An enumeration's rows give consecutive constants from its first value, its name the
// number of rows, `case[ Name ]` the routines and `ctext Name` the texts in row order.
TEST(Qasm, EnumerationsGiveConstantsAndCaseTables) {
  const std::string routines = ": A ( -- ) ;\n: B ( -- ) ;\n: C ( -- ) ;\n";
  const std::string use =
      "data D @ 0x0900 X Y Z Step ctext Step end\n: Main ( -- ) 1 case[ A Step ] halt ;\nstart Main\n";
  // The same program is written with an enumeration and then by hand. Rows X, Y and Z name B, C
  // and A, so `case[ A Step ]` must expand to `case[ A B C A ]`.
  Result named = Assemble("named", "enum Step 7  \\ the steps\n  X B \"AB\" ( one )\n  Y C\n  Z A \"C\"\nend\n" + routines + use);
  Result plain = Assemble("plain", "const X 7 const Y 8 const Z 9 const Step 3\n" + routines +
                                       "data D @ 0x0900 X Y Z Step ctext \"AB\" ctext \"C\" end\n"
                                       ": Main ( -- ) 1 case[ A B C A ] halt ;\nstart Main\n");
  ASSERT_EQ(named.status, 0) << named.output;
  ASSERT_EQ(plain.status, 0) << plain.output;
  // X, Y and Z are 7, 8 and 9 and Step is 3, its number of rows. The texts follow with their
  // length bytes; Y has none and adds nothing.
  EXPECT_EQ(std::vector<uint8_t>(named.image.begin() + 0x900, named.image.begin() + 0x909),
            (std::vector<uint8_t>{7, 8, 9, 3, 2, 'A', 'B', 1, 'C'}));
  EXPECT_EQ(named.image, plain.image);

  struct { const char* source; const char* message; } cases[] = {
      {"enum E\n  P A\n  Q\nend\n: A ( -- ) ;\n: M ( -- ) 0 case[ E ] ;\n", "e.qa:6: entry 'Q' of 'E' has no routine"},
      {"enum E\n  P\n", "e.qa:1: enumeration 'E' has no 'end'"},
      {"const P 1\nenum E\n  P\nend\n", "e.qa:3: 'P' already defined at"},
  };
  for (auto& c : cases) {
    Result r = Assemble("e", std::string(c.source) + kMain);
    EXPECT_NE(r.status, 0) << c.source;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << "source:\n" << c.source << "output:\n" << r.output;
  }
}

// A routine nothing reaches is left out of the image unless marked `keep`; what it names
// must exist all the same.
TEST(Qasm, RoutinesNothingReachesAreLeftOut) {
  const std::string src = ": Used ( -- ) ;\n: Unused ( -- ) 7 drop ;\n: Main ( -- ) Used halt ;\nstart Main\n";
  // Leaving out --keep-all lets the assembler drop Unused; --no-share keeps sharing from changing
  // the sizes compared below.
  Result plain = Assemble("plain", src, "--no-share");
  Result kept = Assemble("kept", src + "keep Unused\n", "--no-share");
  Result all = Assemble("all", src);
  ASSERT_EQ(plain.status, 0) << plain.output;
  ASSERT_EQ(kept.status, 0) << kept.output;
  auto used = [](const std::vector<uint8_t>& img) {
    int n = 0;
    for (int a = 0x0800; a < 0x6E7C; ++a) n += img[static_cast<size_t>(a)] != 0;
    return n;
  };
  EXPECT_EQ(used(plain.image) + 4, used(kept.image));  // litb 7, drop, ret
  // Unused is the only routine nothing reaches, so keeping it by name must equal keeping
  // everything.
  EXPECT_EQ(kept.image, all.image);
  Result bad = Assemble("bad", src + ": Stray ( -- ) Nowhere ;\n", "--no-share");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.output.find("bad.qa:5: undefined name 'Nowhere'"), std::string::npos) << bad.output;
  Result typo = Assemble("typo", src + "keep Unsued\n", "--no-share");
  EXPECT_NE(typo.output.find("keep: no routine 'Unsued'"), std::string::npos) << typo.output;
}

TEST(Qasm, StackEffectsAreChecked) {
  // Depths count from the routine's entry. In the second case `if` takes the argument, which
  // leaves -1, while the path through `1` is back at 0. In the last, `drop` lowers the depth on
  // every turn of the loop.
  struct { const char* source; const char* warning; } cases[] = {
      {": A ( a b -- c ) + + ;\n", "e.qa:1: warning: A: takes more from the stack"},
      {": A ( a -- b ) if 1 then ;\n", "warning: A: stack depth -1 here, 0 on another path"},
      {": A ( f -- x ) if 1 exit then 2 3 ;\n", "e.qa:1: warning: A: returns with 2 words where its effect promises 1"},
      {": A ( x -- ) 3 for drop next ;\n", "warning: A: stack depth"},
  };
  for (auto& c : cases) {
    Result r = Assemble("e", std::string(c.source) + kMain);
    // A wrong stack effect is only a warning, so the assembly must still succeed.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(c.warning), std::string::npos) << "source:\n" << c.source << "output:\n" << r.output;
  }
  Result clean = Assemble("e", std::string(": A ( a b -- b a ) swap ;\n: B ( f -- x ) if 1 else 2 then ;\n") + kMain);
  // Empty output also shows that a successful run with these flags prints nothing of its own.
  EXPECT_EQ(clean.output, "");
}

}  // namespace
