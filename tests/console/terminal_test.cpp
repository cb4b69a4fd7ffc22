#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/charset.h"
#include "host/screen.h"
#include "host/screen_transcript.h"

namespace qult::platform {
namespace {

std::vector<uint8_t> Decode(const std::vector<std::string>& chunks, bool caps = false,
                            bool timeout = true) {
  KeyDecoder d;
  for (const std::string& c : chunks)
    d.Feed(reinterpret_cast<const uint8_t*>(c.data()), c.size(), caps);
  if (timeout && d.Pending()) d.Timeout();
  std::vector<uint8_t> out;
  uint8_t b;
  while (d.Pop(&b)) out.push_back(b);
  return out;
}

using Bytes = std::vector<uint8_t>;

TEST(KeyDecoder, KeySequences) {
  const std::pair<std::string, Bytes> cases[] = {
      {"\x1b[D", {0, 0x4B}},     {"\x1b[C", {0, 0x4D}},       {"\x1bOD", {0, 0x4B}},
      {"\x1b[H", {0, 0x47}},     {"\x1b[1~", {0, 0x47}},      {"\x1b[F", {0, 0x4F}},
      {"\x1b[4~", {0, 0x4F}},    {"\x1b[1;5D", {0, 0x73}},    {"\x1b[1;5C", {0, 0x74}},
      {"\x1b[Z", {0, 0x0F}},     {"\x1b[3~", {0, 0x53}},      {"\x1b[2~", {0, 0x52}},
      {"\x1b[A", {0, 0x48}},     {"\x1bOP", {0, 0x3B}},       {"\x1b[15~", {0, 0x3F}},
      {"\x1b" "1", {0, 0x78}},   {"\x1b" "9", {0, 0x80}},     {"\x1b" "0", {0, 0x81}},
      {"\x1b" "8", {0, 0x7F}},   {"\xb2", {0, 0x79}},         {"\x1b", {27}},
      {"\x1bx", {}},             {"\x1b\x1b", {27, 27}},      {"\x1b[?1;2c", {}},
      {"\x7f", {8}},             {"\x08", {8}},               {"\r", {13}},
      {"\t", {9}},               {"\x01", {1}},               {std::string(1, '\0'), {0, 3}},
      {"⍴", {0xBC}},             {"ρ", {0xBC}},               {"Ⓐⓩ", {0xC1, 0xFA}},
      {"é", {}},                 {"\x80", {}},                {"a1[", {'a', '1', '['}},
      // Mouse reports (a terminal left in a mouse mode by another program) type nothing,
      // the three bytes of the old form included.
      {"\x1b[M !!a", {'a'}},     {"\x1b[<0;3;4Ma", {'a'}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Decode({in}), want) << in;
}

// Keys without an APL character are dropped and reported (the console rings the bell).
TEST(KeyDecoder, KeysWithoutACodeAreRefused) {
  const std::pair<std::string, bool> cases[] = {
      {"é", true},  {"a€b", true}, {"\x80", true}, {"\x1b[200~x€\x1b[201~", true},
      {"⍴x", false}, {"\xb2", false}, {"\x1b[200~x⍴\x1b[201~", false},
  };
  for (const auto& [in, refused] : cases) {
    KeyDecoder d;
    d.Feed(reinterpret_cast<const uint8_t*>(in.data()), in.size(), false);
    EXPECT_EQ(d.TakeRefused(), refused) << in;
    EXPECT_FALSE(d.TakeRefused()) << "once only: " << in;
  }
}

TEST(KeyDecoder, CapsLockInvertsTypedLetters) {
  EXPECT_EQ(Decode({"aZ1$"}, true), (Bytes{'A', 'z', '1', '$'}));
  EXPECT_EQ(Decode({"aZ"}, false), (Bytes{'a', 'Z'}));
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
  EXPECT_EQ(Decode({"\x1b", "[", "1;5", "D"}), (Bytes{0, 0x73}));
  EXPECT_EQ(Decode({"\xe2", "\x8d", "\xb4"}), (Bytes{0xBC}));
  // An Escape at the end of a read is held back until more comes or the time is up.
  EXPECT_EQ(Decode({"x\x1b"}, false, false), (Bytes{'x'}));
  EXPECT_EQ(Decode({"x\x1b"}), (Bytes{'x', 27}));
  // After the time is up, what followed the Escape is typed on its own.
  KeyDecoder d;
  d.Feed(reinterpret_cast<const uint8_t*>("\x1b["), 2, false);
  ASSERT_TRUE(d.Pending());
  d.Timeout();
  uint8_t b;
  std::vector<uint8_t> out;
  while (d.Pop(&b)) out.push_back(b);
  EXPECT_EQ(out, (Bytes{27, '['}));
}

TEST(KeyDecoder, BracketedPasteIsLiteral) {
  EXPECT_EQ(Decode({"\x1b[200~r⍴\r\nA\u0332x\x1b\x01\x1b[201~s"}, true),
            (Bytes{0, kScanLiteralBegin, 'r', 0xBC, 13, 0xC1, 'x', 0, kScanLiteralEnd, 'S'}));
  // The end marker may arrive in pieces.
  EXPECT_EQ(Decode({"\x1b[20", "0~ab\x1b[2", "01~"}),
            (Bytes{0, kScanLiteralBegin, 'a', 'b', 0, kScanLiteralEnd}));
  EXPECT_EQ(Decode({"\x1b[200~\xe2\x82\xac€\n\x1b[201~"}),
            (Bytes{0, kScanLiteralBegin, 13, 0, kScanLiteralEnd}));
}

std::vector<uint8_t> Stream(const std::vector<std::string>& chunks,
                            std::vector<std::string>* complaints = nullptr) {
  StreamDecoder d([&](const std::string& m) {
    if (complaints) complaints->push_back(m);
  });
  std::vector<uint8_t> out;
  uint8_t b;
  for (const std::string& c : chunks) {
    d.Feed(reinterpret_cast<const uint8_t*>(c.data()), c.size());
    while (d.Pop(&b)) out.push_back(b);
  }
  d.Finish();
  while (d.Pop(&b)) out.push_back(b);
  return out;
}

TEST(StreamDecoder, ScriptText) {
  const std::pair<std::vector<std::string>, Bytes> cases[] = {
      {{"A←⍳5\n"}, {'A', 0xA2, 0xB3, '5', 13}},
      {{"a\r\nb\rc\n\n"}, {'a', 13, 'b', 13, 'c', 13, 13}},
      {{"a\r", "\nb"}, {'a', 13, 'b', 13}},
      {{"\xEF\xBB\xBFx\n"}, {'x', 13}},
      {{"\xEF", "\xBB\xBF", "y"}, {'y', 13}},
      {{std::string("1\x1b" "2\t\0" "3", 6)}, {'1', 27, '2', 9, '3', 13}},
      {{"\xe2\x8d", "\xb4\n"}, {0xBC, 13}},
      {{"A", "\u0332\n"}, {0xC1, 13}},
      // The end of the input ends the last line, but adds no empty one.
      {{"no end"}, {'n', 'o', ' ', 'e', 'n', 'd', 13}},
      {{"x\n", ""}, {'x', 13}},
      {{""}, {}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Stream(in), want) << in[0];
}

TEST(StreamDecoder, CharactersWithoutACodeAreReported) {
  std::vector<std::string> complaints;
  EXPECT_EQ(Stream({"a\n", "é€b\n", "\xff\n"}, &complaints), (Bytes{'a', 13, 'b', 13, 13}));
  ASSERT_EQ(complaints.size(), 2u);
  EXPECT_EQ(complaints[0], "input line 2: no APL character for U+00E9, skipped (and 1 more)");
  EXPECT_EQ(complaints[1], "input line 3: text that is not UTF-8 skipped");
  // Overlong forms and surrogates are not UTF-8, whatever value their bits spell.
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    complaints.clear();
    EXPECT_EQ(Stream({std::string("a") + bad + "b\n"}, &complaints), (Bytes{'a', 'b', 13}));
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_EQ(complaints[0].substr(0, 43), "input line 1: text that is not UTF-8 skippe") << bad;
  }
}

std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
  return s;
}

// What the pipe holds now, without waiting for more.
std::string ReadWaiting(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
  return s;
}

TEST(VtTextScreen, DrawsGlyphsAtTheBottomOfTheTerminal) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  {
    VtTextScreen vt(p[1], 80, 40);  // a 40-row terminal: the screen is rows 16-40
    vt.OpenTextMode('Z');
    vt.PlaceCursor(0, 3);
    vt.WriteChar(0xFB, 2);  // rho's ROM position
    EXPECT_EQ(vt.At(0, 3), 0xFB);
    vt.PlaceCursor(24, 0);
    vt.TeletypeLineFeed();
    vt.PlaceCursor(5, 6);  // the cursor shows here
    vt.Flush();
    EXPECT_EQ(vt.At(0, 3), 0x20);  // scrolled away
    vt.CloseTextMode();
  }
  close(p[1]);
  std::string out = ReadAll(p[0]);
  close(p[0]);
  EXPECT_NE(out.find("\x1b[?2004h"), std::string::npos);  // bracketed paste on
  EXPECT_NE(out.find("\x1b[16;4H⍴⍴"), std::string::npos);
  EXPECT_NE(out.find("\x1b[40;1H\n"), std::string::npos);  // the line feed on the last row
  EXPECT_NE(out.find("\x1b[21;7H\x1b[?25h"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?2004l"), std::string::npos);  // and off again at the end
}

// A command run from the session writes to the terminal behind the screen's back. Before
// it runs, the cursor goes to a fresh line, visible, with bracketed paste off; after it,
// what it wrote is pushed up above the screen's rows and every row is drawn again, so the
// session goes on on an intact screen and the command's output stays in the history.
TEST(VtTextScreen, ACommandsOutputGoesAboveTheScreenDrawnAgain) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string before, after;
  {
    VtTextScreen vt(p[1], 80, 30);  // the screen is rows 6-30
    vt.OpenTextMode('Z');
    vt.PlaceCursor(3, 0);
    vt.WriteChar('A', 2);
    vt.PlaceCursor(3, 2);
    vt.Flush();
    ReadWaiting(p[0]);
    vt.StepAside();
    before = ReadWaiting(p[0]);
    vt.TakeBack();
    after = ReadWaiting(p[0]);
    vt.CloseTextMode();
  }
  close(p[1]);
  close(p[0]);
  EXPECT_NE(before.find("\x1b[?2004l"), std::string::npos);
  EXPECT_NE(before.find("\x1b[?25h"), std::string::npos);
  EXPECT_EQ(before.substr(before.size() - 2), "\r\n");
  std::string push = "\x1b[30;1H" + std::string(25, '\n');
  size_t at = after.find(push);
  ASSERT_NE(at, std::string::npos) << after;
  EXPECT_NE(after.find("\x1b[9;1H\x1b[2KAA", at), std::string::npos);  // row 3 drawn again
  EXPECT_NE(after.find("\x1b[9;3H", at), std::string::npos);            // and the cursor
  EXPECT_NE(after.find("\x1b[?2004h"), std::string::npos);
}

// The shell run from the session has the terminal to itself; when the screen opens again
// what the shell showed is pushed up into the terminal's history, not cleared away.
TEST(VtTextScreen, WhatTheShellShowedStaysInTheHistory) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string again;
  {
    VtTextScreen vt(p[1], 80, 30);
    vt.OpenTextMode('Z');
    vt.Release();
    ReadWaiting(p[0]);
    vt.OpenTextMode('Z');
    again = ReadWaiting(p[0]);
    vt.CloseTextMode();
  }
  close(p[1]);
  close(p[0]);
  size_t push = again.find(std::string(25, '\n'));
  ASSERT_NE(push, std::string::npos) << again;
  EXPECT_LT(push, again.find("\x1b[2K"));  // room first, then the screen's rows cleared
}

// The polls of a computation that polled per element and then goes on with steps of
// milliseconds each see Escapes within a few polls, and two Escapes that arrive in one
// read are an attention and then an interrupt.
TEST(TerminalConsole, EscapesSeenSoonAfterThePollsSlowDown) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  TerminalConsole console(p[0]);
  ScreenModel screen;
  screen.Reset(DriverInfo{nullptr, 25, 80});
  Keyboard kb(&console, &screen);
  for (int i = 0; i < 1'000'000; ++i) ASSERT_EQ(kb.PollKeyboard(), 0);
  ASSERT_EQ(write(p[1], "\x1b\x1b", 2), 2);
  int polls = 1;
  for (; kb.PollKeyboard() == 0 && polls <= 100; ++polls) usleep(2000);
  EXPECT_LE(polls, 5);
  EXPECT_EQ(kb.PollKeyboard(), 1);
  EXPECT_EQ(kb.PollKeyboard(), 0);
  close(p[0]);
  close(p[1]);
}

TEST(ScreenTranscript, RowsAsTheCursorLeavesThem) {
  for (char mode : {'Z', 'A'}) {
    ScreenModel screen;
    screen.SetDisplayMode(mode);
    std::vector<std::string> lines;
    ScreenTranscript t(&screen, [&](const std::string& l) { lines.push_back(l); });
    screen.SetObserver(&t);
    screen.Reset(DriverInfo{nullptr, 25, 80});
    auto put = [&](const std::string& utf8) {
      std::vector<uint8_t> codes;
      ASSERT_TRUE(charset::CodesFromUtf8(utf8, &codes));
      for (uint8_t c : codes) screen.PutChar(c == '\n' ? 0x0D0D : charset::OutputWord(c));
    };
    put("BANNER\n\n");
    for (int i = 0; i < 30; ++i) put("LINE " + std::to_string(i) + "\n");  // scrolls
    put("      2+3×5X");
    screen.PutChar(0x0808);
    screen.PutChar(0x0808);
    put("4");  // the line editor's last word on the line
    put("\n14\n      ");
    t.Finish();
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines[0], "BANNER");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[31], "LINE 29");
    EXPECT_EQ(lines[32], mode == 'A' ? "      2+3x4X" : "      2+3×4X");
    EXPECT_EQ(lines[33], "14");
    EXPECT_EQ(lines[34], "      ");  // the last prompt, at the end of the program
  }
}

}  // namespace
}  // namespace qult::platform
