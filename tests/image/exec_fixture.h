// An image with a workspace built as a clear one is (heap, name table, system names,
// an empty state indicator) and a driver that runs lines through the session states as
// the dispatcher does, checking the heap after every line.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/charset.h"
#include "tests/image/heap_checker.h"
#include "tests/image/lineio_fixture.h"

namespace qult::test {

class ExecTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kScratch = 0x0700;  // free memory for texts and references

  Console console;
  ImageHarness& vm = console.vm;

  void SetUp() override {
    Do("ClearWorkspace");
    vm.host.emitted.clear();
  }

  uint16_t Get(const std::string& name, const std::vector<uint16_t>& args = {}) { return vm.CallOne(name, args); }
  void Do(const std::string& name, const std::vector<uint16_t>& args = {}) { vm.CallNone(name, args); }

  uint8_t Error() const { return vm.ByteAt("ErrorCode"); }
  uint16_t Block(uint16_t h) const { return vm.Word(static_cast<uint16_t>(h + 2)); }
  uint16_t At(uint16_t h, int i) const { return vm.Word(static_cast<uint16_t>(Block(h) + 2 * i)); }
  uint16_t Words(uint16_t h) { return static_cast<uint16_t>(Get("BlockSize", {h}) / 2); }
  uint8_t Kind(uint16_t h) const { return vm.Byte(static_cast<uint16_t>(h + 6)); }
  uint8_t Mark(uint16_t h) const { return vm.Byte(static_cast<uint16_t>(h + 7)); }
  uint16_t Refs(uint16_t h) const { return vm.Word(static_cast<uint16_t>(h + 4)); }

  static std::vector<uint8_t> Codes(const std::string& utf8) { return Console::Codes(utf8); }

  // Text in the line buffer, as a line read after the six-blank prompt.
  void PutLine(const std::string& text) {
    auto c = Codes("      " + text);
    ASSERT_LE(c.size(), 256u);
    vm.SetBytes(0x2EB, c);
    vm.mem[vm.Addr("LineLength")] = static_cast<uint8_t>(c.size());
  }

  // The entry of a name; the caller holds one reference.
  uint16_t Lookup(const std::string& name) {
    auto c = Codes(name);
    vm.SetBytes(kScratch, c);
    return Get("LookupName", {kScratch, static_cast<uint16_t>(c.size())});
  }
  // Give a name a value (whose reference passes to the name).
  void Assign(const std::string& name, uint16_t value) {
    uint16_t e = Lookup(name);
    Do("SetValue", {value, e});
    Do("Release", {e});
  }
  // A new character vector.
  uint16_t Chars(const std::string& text) {
    auto c = Codes(text);
    uint16_t v = Get("AllocateVector", {'c', 1, static_cast<uint16_t>(c.size())});
    vm.SetBytes(Get("ArrayData", {v}), c);
    return v;
  }

  // Run the states from `state` with `param` until a line is read again (state 1), a
  // state outside the executor's share or the state `stop` is reached; the last state.
  // `last_param` holds the parameter for it.
  uint16_t RunStates(uint16_t param, uint16_t state, uint16_t stop = 0xFFFF, int limit = 100000) {
    static const char* kNames[14] = {nullptr,       nullptr,         nullptr,      nullptr,
                                     "CallRequest", nullptr,         "ContinueFunction", "StartLine",
                                     "Execute",     "StatementDone", "DeliverResult", "NextLine",
                                     "TokenizeLine", "EvaluatedInput"};
    for (int i = 0; i < limit; ++i) {
      if (state == stop) return state;
      if (state == 0) {
        Do("ResetInterrupt");
        auto r = vm.Call("UnwindError");
        EXPECT_EQ(r.size(), 2u);
        if (r.size() != 2) return 0xFFFF;
        param = r[0];
        state = r[1];
        continue;
      }
      if (state > 13 || !kNames[state]) return state;
      auto r = vm.Call(kNames[state], {param});
      EXPECT_EQ(r.size(), 2u) << kNames[state];
      if (r.size() != 2) return 0xFFFF;
      param = r[0];
      state = r[1];
      last_param = param;
    }
    ADD_FAILURE() << "the states did not come back to reading a line";
    return 0xFFFF;
  }

  // One line in immediate execution: what it shows, the heap checked afterwards.
  std::string Line(const std::string& text) {
    PutLine(text);
    vm.host.emitted.clear();
    uint16_t end = RunStates(0, 12);
    EXPECT_EQ(end, 1) << text;
    std::string heap = CheckHeap(vm.mem);
    EXPECT_EQ(heap, "") << "after " << text;
    EXPECT_EQ(Error(), 0) << "after " << text;
    return vm.host.Screen();
  }

  // The token list of text, tokenized from the line buffer; 0 when tokenizing failed.
  uint16_t Tokens(const std::string& text) {
    auto c = Codes(text);
    EXPECT_LE(c.size(), 256u);
    vm.SetBytes(0x2EB, c);
    vm.SetWord(kScratch, 0);
    vm.SetWord(kScratch + 2, 0x2EB);
    vm.SetWord(kScratch + 4, static_cast<uint16_t>(c.size()));
    return Get("Tokenize", {kScratch});
  }

  // The text of entry e's name, of a token text or of a character array.
  std::string Text(uint16_t addr, uint16_t n) const {
    std::string s;
    for (uint16_t i = 0; i < n; ++i) s += charset::Utf8FromCode(vm.Byte(static_cast<uint16_t>(addr + i)));
    return s;
  }
  std::string NameOf(uint16_t e) const { return Text(static_cast<uint16_t>(Block(e) + 12), At(e, 5)); }

  // A token list as words: a symbol as itself, a name by its letters, a character
  // constant in quotes, a numeric constant as #text, a comment as its text, a malformed
  // token as ?text and one beyond a limit as !text; separated by " | ".
  std::string Describe(uint16_t list) {
    std::string s;
    uint16_t n = Words(list);
    for (uint16_t i = 1; i < n; ++i) {
      uint16_t t = At(list, i);
      if (i > 1) s += " | ";
      if (t < 256) { s += charset::Utf8FromCode(static_cast<uint8_t>(t)); continue; }
      switch (Kind(t)) {
        case 's': s += NameOf(t); break;
        case 'a':
          s += '\'';
          s += Text(static_cast<uint16_t>(Block(t) + 6 + 2 * vm.Byte(Block(t) + 3)), At(t, 2));
          s += '\'';
          break;
        case 't': {
          uint16_t w0 = At(t, 0);
          std::string text = Text(static_cast<uint16_t>(Block(t) + 4), At(t, 1));
          if (w0 >= 256) s += '#';
          else if (w0 == 's') s += '?';
          else if (w0 == 'l') s += '!';
          s += text;
          break;
        }
        default: s += "<kind " + std::to_string(Kind(t)) + ">";
      }
    }
    return s;
  }

  // A word list of kind `kind` holding `words` (their references pass to it).
  uint16_t List(const std::vector<uint16_t>& words, uint8_t kind = 'l') {
    uint16_t l = Get("AllocateList", {static_cast<uint16_t>(words.size())});
    for (size_t i = 0; i < words.size(); ++i) vm.SetWord(static_cast<uint16_t>(Block(l) + 2 * i), words[i]);
    vm.mem[static_cast<uint16_t>(l + 6)] = kind;
    return l;
  }
  uint16_t EntryOrZero(const std::string& name) { return name.empty() ? 0 : Lookup(name); }

  // A defined function: its name list names the result, left and right arguments given,
  // its header and lines are tokenized; it becomes the value of `name`.
  uint16_t Function(const std::string& name, const std::string& header, const std::vector<std::string>& lines,
                    const std::string& result, const std::string& left, const std::string& right) {
    std::vector<uint16_t> words{List({EntryOrZero(result), 0, EntryOrZero(left), 0, EntryOrZero(right), 0}),
                                Tokens(header)};
    for (auto& l : lines) words.push_back(Tokens(l));
    uint16_t f = List(words, 'f');
    Assign(name, f);
    return f;
  }
  // A direct definition NAME: expression taking ⍺ and ⍵.
  uint16_t Direct(const std::string& name, const std::string& expression) {
    uint16_t d = List({List({0, 0, Lookup("⍺"), 0, Lookup("⍵"), 0}), Lookup(name), Tokens(expression)}, 'd');
    Assign(name, d);
    return d;
  }

  // State-indicator entries.
  uint16_t Top() { return Get("TopEntry"); }
  uint16_t Depth() {
    uint16_t si = vm.WordAt("SIStack");
    return vm.Word(static_cast<uint16_t>(Block(si) + 4));
  }
  // Push an entry for a function (at `line`) or a token list (marked `mark`).
  void PushFunction(uint16_t f, uint16_t line) {
    Do("AddRef", {f});
    EXPECT_EQ(Get("PushEntry", {f}), 1);
    vm.SetWord(static_cast<uint16_t>(Block(Top()) + 2), line);
  }
  void PushLine(const std::string& text, uint8_t mark = 0) {
    uint16_t l = Tokens(text);
    vm.mem[static_cast<uint16_t>(l + 7)] = mark;
    EXPECT_EQ(Get("PushEntry", {l}), 1);
  }

  // Run the line of the top entry from its start; what it shows.
  std::string RunTop(uint16_t expect_state) {
    vm.host.emitted.clear();
    EXPECT_EQ(RunStates(0, 7, expect_state), expect_state);
    return vm.host.Screen();
  }

  uint16_t last_param = 0;
};

}  // namespace qult::test
