// System variables (validation, the stored value, the page-2 copies), the system values,
// ⎕RL after a roll, and quote-quad output and input. Each test starts from a clear
// workspace.
#include <string>
#include <vector>

#include "tests/image/exec_fixture.h"
#include "tests/image/primitive_fixture.h"

namespace qult::test {
namespace {

// Class numbers given to SystemVariableEntry to find the entry of a settable variable. The tests
// of computed system values pass 10 to 14 the same way, as plain literals.
constexpr uint8_t kIO = 1, kCT = 2, kPP = 3, kRL = 4, kPW = 5, kLX = 6, kHC = 7;

class SysvarsTest : public PrimitiveTest {
 protected:
  void SetUp() override {
    PrimitiveTest::SetUp();
    Do("ClearWorkspace");
  }

  uint16_t Entry(uint8_t cls) { return Get("SystemVariableEntry", {cls}); }
  // Reads the value's handle from offset 4 of the entry's block. No reference is taken, so a test
  // that keeps the handle past an assignment or a roll must add its own.
  uint16_t Value(uint8_t cls) { return vm.Word(static_cast<uint16_t>(Block(Entry(cls)) + 4)); }

  // Assign a literal to the system variable of class cls: "ok" or the error.
  std::string Assign(uint8_t cls, const std::string& literal) {
    uint16_t v = Make(literal);
    uint16_t ok = Get("AssignSystemVariable", {Entry(cls), v});
    std::string out = ok ? "ok" : ErrorName(Error());
    // A routine that reports success yet leaves an error set yields "ok with ...", which no
    // expected string matches, so a stray error fails the test.
    if (ok && Error()) out += " with " + ErrorName(Error());
    ClearError();
    // Drops only the test's own reference; a value the entry has taken lives on through the
    // entry's reference.
    Release(v);
    return out;
  }

  // The value of a system value entry of class cls, as text.
  std::string Read(uint8_t cls) {
    // A result of 0 means failure, so the text is then the error's name and there is nothing to
    // release.
    uint16_t v = New("ReadSystemValue", {Entry(cls)});
    std::string t = v ? Text(v) : ErrorName(Error());
    if (v) Release(v);
    return t;
  }
};

TEST_F(SysvarsTest, IntegerVariablesAreValidatedAndMirrored) {
  struct Case {
    uint8_t cls;
    const char* value;
    const char* expect;
  };
  // The cases run in order in one workspace, and the last accepted value of each class is what the
  // checks after the loop expect. Most limits are tried on both sides: ⎕PW takes 19 and 254 but
  // not 18 or 255.
  const Case cases[] = {
      {kIO, "2", "LIMIT ERROR"},   {kIO, "1.5", "DOMAIN ERROR"}, {kIO, "1 1", "LENGTH ERROR"},
      {kIO, "0⍴1", "LENGTH ERROR"}, {kIO, "2 2⍴1", "RANK ERROR"}, {kIO, "'A'", "DOMAIN ERROR"},
      {kIO, ",0", "ok"},           {kIO, "1.0", "ok"},
      {kPP, "11", "LIMIT ERROR"},  {kPP, "0", "LIMIT ERROR"},     {kPP, "10", "ok"},
      {kPW, "18", "LIMIT ERROR"},  {kPW, "255", "LIMIT ERROR"},   {kPW, "254", "ok"},   {kPW, "19", "ok"},
      {kRL, "31104", "LIMIT ERROR"}, {kRL, "40000", "LIMIT ERROR"}, {kRL, "¯1", "LIMIT ERROR"},
      {kRL, "2.00000001", "DOMAIN ERROR"}, {kRL, "31103", "ok"},
      {kHC, "2", "LIMIT ERROR"},   {kHC, "1", "ok"},
  };
  for (const Case& c : cases) {
    // Handles are compared, not contents: a refused assignment must leave the very same value in
    // the entry, not an equal copy.
    uint16_t before = Value(c.cls);
    EXPECT_EQ(Assign(c.cls, c.value), c.expect) << int(c.cls) << " ← " << c.value;
    if (std::string(c.expect) != "ok") {
      EXPECT_EQ(Value(c.cls), before) << "a failure leaves the value";
    }
  }
  EXPECT_EQ(Text(Value(kIO)), "i:1") << "one element becomes a scalar integer";
  EXPECT_EQ(Rank(Value(kIO)), 0);
  // The interpreter's fixed copies must follow the entries, here the last accepted values 1, 10,
  // 19, 31103 and 1.
  EXPECT_EQ(vm.ByteAt("QuadIO"), 1);
  EXPECT_EQ(vm.ByteAt("QuadPP"), 10);
  EXPECT_EQ(vm.ByteAt("QuadPW"), 19);
  EXPECT_EQ(vm.WordAt("RandomLink"), 31103);
  // Unlike the other copies, RandomValue holds the handle of ⎕RL's value and not its number.
  EXPECT_EQ(vm.WordAt("RandomValue"), Value(kRL));
  EXPECT_EQ(vm.ByteAt("PrinterCopy"), 1);
}

TEST_F(SysvarsTest, ComparisonToleranceIsARealFromZeroToTheLimit) {
  struct Case {
    const char* value;
    const char* expect;
  };
  // The upper limit 1E¯5 is itself allowed. Too large a number is a LIMIT ERROR, but a negative
  // one is a DOMAIN ERROR. The accepted 1E¯5 stands last because the checks below read it back.
  const Case cases[] = {{"2E¯5", "LIMIT ERROR"}, {"1", "LIMIT ERROR"}, {"¯1E¯7", "DOMAIN ERROR"},
                        {"¯1", "DOMAIN ERROR"},  {"'A'", "DOMAIN ERROR"}, {"0", "ok"},
                        {"1E¯5", "ok"}};
  for (const Case& c : cases) EXPECT_EQ(Assign(kCT, c.value), c.expect) << c.value;
  EXPECT_EQ(Text(Value(kCT)), "r:0.00001");
  EXPECT_EQ(vm.Bytes(vm.Addr("QuadCT"), 6), RealBytes("1E-5"));
  EXPECT_EQ(Assign(kCT, "0"), "ok");
  EXPECT_EQ(Text(Value(kCT)), "r:0") << "an integer 0 is stored as a real";
  // The copy must go back to zero as well, or it would disagree with the value just stored.
  EXPECT_EQ(vm.Bytes(vm.Addr("QuadCT"), 6), RealBytes("0"));
}

TEST_F(SysvarsTest, LatentExpressionIsACharacterVector) {
  EXPECT_EQ(Assign(kLX, "1"), "DOMAIN ERROR");
  EXPECT_EQ(Assign(kLX, "2 2⍴'AB'"), "RANK ERROR");
  // A scalar character is accepted but stored as a vector of one element, hence rank 1 below.
  EXPECT_EQ(Assign(kLX, "'A'"), "ok");
  EXPECT_EQ(Rank(Value(kLX)), 1);
  EXPECT_EQ(Text(Value(kLX)), "'A'");
  uint16_t v = Make("'F 1'");
  EXPECT_EQ(Get("AssignSystemVariable", {Entry(kLX), v}), 1);
  EXPECT_EQ(Value(kLX), v) << "a vector is stored as it is";
  // One reference is the test's and the other the entry's, so storing the vector made no copy.
  EXPECT_EQ(Count(v), 2);
  Release(v);
}

TEST_F(SysvarsTest, SystemValuesAreComputedWhenRead) {
  uint16_t avh = New("ReadSystemValue", {Entry(10)});
  ASSERT_NE(avh, 0);
  EXPECT_EQ(Elements(avh), 256);
  // Each character sits at the index equal to its code, counted from 0: B has code 66, so offset
  // 66 starts BCDEF.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&vm.mem[static_cast<uint16_t>(Data(avh) + 66)]), 5), "BCDEF");
  Release(avh);
  EXPECT_EQ(Read(12), "i:2026 12 18 9 30 15 250");
  // Five rows of twelve characters, each padded with blanks; the fourth row is entirely blank.
  EXPECT_EQ(Read(14), "5 12⍴'PC          808X        MSDOS                   PGHCB       '");
  EXPECT_EQ(Read(11), "b:") << "no function on the state indicator";
}

TEST_F(SysvarsTest, WorkspaceAvailableCountsItsOwnScalar) {
  uint16_t wa = New("ReadSystemValue", {Entry(13)});
  // The comparison comes before the release: while the scalar is held its bytes are not free, and
  // freeing it first would make FreeBytes larger than the value read.
  EXPECT_EQ(vm.Word(Data(wa)), Get("FreeBytes"));
  Release(wa);
}

TEST_F(SysvarsTest, LineCounterListsTheFunctionsOnTheStateIndicatorTopFirst) {
  // Entries from the bottom: an immediate line, a function at line 3, a function at line 1.
  const uint16_t lines[] = {0, 3, 1};
  for (uint16_t line : lines) {
    uint16_t entry = Get("AllocateList", {5});
    uint16_t subject = Get("AllocateList", {1});
    if (line) vm.mem[static_cast<uint16_t>(subject + 6)] = 'f';
    Put(entry, 0, subject);
    Put(entry, 1, line);
    EXPECT_EQ(Get("StackPush", {vm.WordAt("SIStack"), entry}), 1);
  }
  EXPECT_EQ(Read(11), "i:1 3");
}

TEST_F(SysvarsTest, ARollUpdatesRandomLinkWithoutTouchingASharedValue) {
  // The expected links agree with next = (625 × link + 6571) mod 31104, starting from 0: first
  // 6571, then 625 × 6571 + 6571 = 4113446, which leaves 7718. The roll is 6 × 6571 ÷ 31104 =
  // 1.27, cut to 1, plus the origin 1, giving 2.
  EXPECT_EQ(Run("?", "6"), "i:2");
  uint16_t rl = Value(kRL);
  EXPECT_EQ(Text(rl), "i:6571") << "the new link, written into ⎕RL's own value";
  EXPECT_EQ(vm.WordAt("RandomValue"), rl);
  vm.Call("AddRef", {rl});  // the test now holds it as another variable would
  held.push_back(rl);
  EXPECT_EQ(Run("?", "6"), "i:2");
  EXPECT_EQ(Text(rl), "i:6571") << "a shared value is left alone";
  // With a second holder the new link needs a new value, or the other holder would see its number
  // change.
  EXPECT_NE(Value(kRL), rl);
  EXPECT_EQ(Text(Value(kRL)), "i:7718");
  // RandomValue must move to the new value together with the entry.
  EXPECT_EQ(vm.WordAt("RandomValue"), Value(kRL));
  Release(rl);
}

TEST_F(SysvarsTest, QuadOutputShowsTheValue) {
  vm.host.emitted.clear();
  uint16_t v = Make("2 2⍴1 2 3 4");
  EXPECT_EQ(Get("QuadOutput", {v}), 1);
  EXPECT_EQ(vm.host.Screen(), "1 2\n3 4\n");
  Release(v);
}

TEST_F(SysvarsTest, QuoteQuadOutputBecomesThePendingPrompt) {
  // Clears the error after each try so that the next one starts fresh; pending text, however,
  // carries over from one call to the next.
  auto out = [&](const std::string& lit) {
    uint16_t v = Make(lit);
    std::string r = Get("QuoteQuadOutput", {v}) ? "ok" : ErrorName(Error());
    ClearError();
    Release(v);
    return r;
  };
  EXPECT_EQ(out("1"), "DOMAIN ERROR");
  EXPECT_EQ(out("2 2⍴'A'"), "RANK ERROR");
  EXPECT_EQ(out("80⍴'A'"), "LIMIT ERROR");
  EXPECT_EQ(out("0⍴'A'"), "ok");
  EXPECT_EQ(vm.WordAt("PendingQuote"), 0) << "empty text leaves nothing pending";
  EXPECT_EQ(out("'NAME? '"), "ok");
  EXPECT_NE(vm.WordAt("PendingQuote"), 0);
  // A second output while one is pending is refused, and the first text stays, as the input below
  // shows.
  EXPECT_EQ(out("'AGAIN'"), "LIMIT ERROR");

  vm.host.TypeKeys("JOE\n");
  uint16_t in = New("QuoteQuadInput");
  ASSERT_NE(in, 0);
  // The prompt is part of the line read, so the result holds it in front of the typed keys.
  EXPECT_EQ(Text(in), "'NAME? JOE'");
  EXPECT_EQ(vm.WordAt("PendingQuote"), 0);
  Release(in);

  vm.host.keys = {'A', 27};  // Escape abandons the line
  EXPECT_EQ(Get("QuoteQuadInput"), 0);
  EXPECT_EQ(Error(), kInterrupt);
  ClearError();
}

// Whole lines through the session states: the system variables as a user meets them,
// and the numeric examples with ⎕PP←10.
class SysvarsSession : public ExecTest {
 protected:
  // What a line shows, up to the end of its first line (an error's name).
  std::string First(const std::string& line) {
    std::string shown = Line(line);
    // An error also shows the line and a caret, which the cut removes. With no line end, find
    // gives npos and the whole text is kept, so silent lines give "".
    return shown.substr(0, shown.find('\n'));
  }
};

TEST_F(SysvarsSession, FreeSpaceThenLessTheLineKept) {
  EXPECT_EQ(Line("⎕WA"), "31644\n");
  EXPECT_EQ(Line("⎕WA"), "31640\n");
}

TEST_F(SysvarsSession, AssignmentsOutsideTheLimitsFail) {
  struct Case {
    const char* line;
    const char* shown;
  };
  // The order matters: ⎕IO is read back as 0 before it is set to 1 again, and the final ⎕CT shows
  // the accepted 1E¯5, untouched by the refused assignments after it.
  const Case cases[] = {
      {"⎕IO←2", "LIMIT ERROR"},  {"⎕PP←11", "LIMIT ERROR"}, {"⎕PW←18", "LIMIT ERROR"},
      {"⎕PW←255", "LIMIT ERROR"}, {"⎕RL←31104", "LIMIT ERROR"}, {"⎕HC←2", "LIMIT ERROR"},
      {"⎕IO←1.5", "DOMAIN ERROR"}, {"⎕IO←1 1", "LENGTH ERROR"}, {"⎕IO←0", ""}, {"⎕IO", "0"},
      {"⎕CT←0", ""}, {"⎕CT←1E¯5", ""}, {"⎕CT←2E¯5", "LIMIT ERROR"}, {"⎕CT←1", "LIMIT ERROR"},
      {"⎕CT←¯1E¯7", "DOMAIN ERROR"}, {"⎕CT←¯1", "DOMAIN ERROR"},
      {"⎕LX←1", "DOMAIN ERROR"}, {"⎕LX←'A'", ""}, {"⎕LX", "A"},
      {"⎕IO←1", ""}, {"⎕CT", "0.00001"},
  };
  for (const Case& c : cases) EXPECT_EQ(First(c.line), c.shown) << c.line;
}

TEST_F(SysvarsSession, NumericExamplesAtTenDigits) {
  EXPECT_EQ(Line("⎕PP←10"), "");
  EXPECT_EQ(Line("2*0.5"), "1.414213563\n");
  EXPECT_EQ(Line("⍟0.5"), "¯0.6931472087\n");
  EXPECT_EQ(Line("1○1"), "0.8414709798\n");
  EXPECT_EQ(Line("!20"), "2.432902008E18\n");
  EXPECT_EQ(Line("⎕RL←0"), "");
  EXPECT_EQ(Line("?6"), "2\n");
  EXPECT_EQ(Line("?6"), "2\n");
  EXPECT_EQ(Line("?6"), "2\n");
  // Three rolls from link 0 go through 6571 and 7718 to 9201, so this fails if a roll advances the
  // link more or less than once.
  EXPECT_EQ(Line("⎕RL"), "9201\n");
}

}  // namespace
}  // namespace qult::test
