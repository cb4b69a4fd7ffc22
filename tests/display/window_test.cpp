// The graphics window on a (virtual) X server: it opens for a graphics mode, shows the
// adapter's picture as the screen changes, and hands on the keys typed into it.
#include <gtest/gtest.h>

#include <SDL.h>

#include "host/display.h"
#include "platform/adapter.h"
#include "platform/window.h"
#include "platform/window_input.h"

namespace qult {
namespace {

using platform::Picture;

// Mean brightness of a rectangle of the window, in the window's own pixels.
double Brightness(const Picture& p, double x0, double y0, double x1, double y1) {
  double sum = 0;
  int n = 0;
  for (int y = static_cast<int>(y0 * p.height); y < static_cast<int>(y1 * p.height); ++y) {
    for (int x = static_cast<int>(x0 * p.width); x < static_cast<int>(x1 * p.width); ++x) {
      uint32_t c = p.At(x, y);
      sum += ((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255);
      ++n;
    }
  }
  return n ? sum / n / 3 : 0;
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::WindowSupported()) GTEST_SKIP() << "built without SDL2";
    if (!platform::DesktopAvailable()) GTEST_SKIP() << "no X server (run under xvfb-run)";
  }
  void TearDown() override { DisplayStop(); }
};

TEST_F(Window, ShowsTheScreenAndFollowsAScroll) {
  DriverInfo info = DisplayStart('C');
  ASSERT_TRUE(platform::WindowIsOpen());
  // Row 0 full of quads, the rest empty.
  for (uint16_t c = 0; c < 80; ++c) info.driver->Op(4, 0, c, 0xB9);
  platform::WindowRefresh(true);
  Picture shot;
  ASSERT_TRUE(platform::WindowSnapshot(&shot));
  // The picture fills the window in 4:3; row 0 is the top 1/25 of it.
  EXPECT_GT(Brightness(shot, 0.0, 0.0, 1.0, 0.035), 40.0);
  EXPECT_EQ(Brightness(shot, 0.0, 0.2, 1.0, 1.0), 0.0);
  // One scroll moves the row off the top; a glyph row drawn at the bottom shows there.
  info.driver->Op(3, 0, 0, 0);
  for (uint16_t c = 0; c < 80; ++c) info.driver->Op(4, 24, c, 0xB9);
  platform::WindowRefresh(true);
  ASSERT_TRUE(platform::WindowSnapshot(&shot));
  EXPECT_EQ(Brightness(shot, 0.0, 0.0, 1.0, 0.9), 0.0);
  EXPECT_GT(Brightness(shot, 0.0, 0.965, 1.0, 1.0), 40.0);
}

TEST_F(Window, KeysComeOutAsConsoleBytes) {
  DisplayStart('N');
  ASSERT_TRUE(platform::WindowIsOpen());
  while (platform::WindowReadKey() >= 0) {
  }
  auto key = [](SDL_Keycode sym, Uint16 mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  };
  auto text = [](const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    SDL_PushEvent(&e);
  };
  text("a\xE2\x8D\xB4");  // "a" and rho, typed with an APL layout
  key(SDLK_LEFT, 0);
  key(SDLK_LEFT, KMOD_LCTRL);
  key(SDLK_1, KMOD_LALT);
  text("1");              // the text event of Alt+1 is not a key of its own
  key(SDLK_RETURN, 0);
  key(SDLK_ESCAPE, 0);
  key(SDLK_INSERT, 0);
  key(SDLK_c, KMOD_LCTRL);
  ASSERT_TRUE(platform::WindowWaitKey(30000));
  std::vector<int> got;
  for (int b; (b = platform::WindowReadKey()) >= 0;) got.push_back(b);
  EXPECT_EQ(got, (std::vector<int>{'a', 0xBC, 0, 0x4B, 0, 0x73, 0, 0x78, 13, 27, 0, 0x52, 3}));
}

// A terminal with a few bytes typed on it, and the emulated Caps Lock on.
class FakeTerminal : public ConsoleInput {
 public:
  std::vector<uint8_t> bytes;
  uint8_t status = 0x40;
  bool KeyWaiting() override { return !bytes.empty(); }
  uint8_t ReadByte() override {
    uint8_t b = bytes.front();
    bytes.erase(bytes.begin());
    return b;
  }
  uint8_t StatusByte() const override { return status; }
  void SetStatusByte(uint8_t b) override { status = b; }
};

TEST_F(Window, ItsKeysJoinTheTerminalsOnOneInput) {
  DisplayStart('C');
  ASSERT_TRUE(platform::WindowIsOpen());
  while (platform::WindowReadKey() >= 0) {
  }
  FakeTerminal terminal;
  terminal.bytes = {'x'};
  platform::WindowConsoleInput input(&terminal);
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, "a", sizeof e.text.text);
  SDL_PushEvent(&e);
  SDL_Event k{};
  k.type = SDL_KEYDOWN;
  k.key.keysym.sym = SDLK_LEFT;  // 0, then scan code 0x4B ("K"): a scan code keeps its case
  SDL_PushEvent(&k);
  platform::WindowWaitKey(30000);
  std::vector<uint8_t> got;
  while (input.KeyWaiting()) got.push_back(input.ReadByte());
  // Caps Lock is on, so the window's "a" comes out as "A", like a letter from the terminal.
  EXPECT_EQ(got, (std::vector<uint8_t>{'A', 0, 0x4B, 'x'}));
}

TEST_F(Window, ACharacterWithoutACodeIsRefused) {
  DisplayStart('C');
  ASSERT_TRUE(platform::WindowIsOpen());
  while (platform::WindowReadKey() >= 0) {
  }
  FakeTerminal terminal;
  platform::WindowConsoleInput input(&terminal);
  int bells = 0;
  input.SetRefused([&] { ++bells; });
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, "\xC3\xA9\xE2\x8D\xB4", sizeof e.text.text);  // é, then rho
  SDL_PushEvent(&e);
  platform::WindowWaitKey(30000);
  std::vector<uint8_t> got;
  while (input.KeyWaiting()) got.push_back(input.ReadByte());
  EXPECT_EQ(got, (std::vector<uint8_t>{0xBC}));
  EXPECT_EQ(bells, 1);
}

TEST_F(Window, StopClosesIt) {
  DisplayStart('H');
  EXPECT_TRUE(platform::WindowIsOpen());
  DisplayStop();
  EXPECT_FALSE(platform::WindowIsOpen());
  DisplayStart('A');
  EXPECT_FALSE(platform::WindowIsOpen()) << "text modes have no window";
}

}  // namespace
}  // namespace qult
