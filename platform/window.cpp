#include "platform/window.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>

#ifdef QULT_HAVE_SDL2
#include <SDL.h>
#endif

namespace qult::platform {
namespace {

std::deque<uint8_t> g_keys;
int (*g_translate)(char32_t) = nullptr;
bool g_close_requested = false;
bool g_refused = false;  // a character without a byte was typed since the last look

}  // namespace

bool DesktopAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

void SetWindowCharTranslator(int (*translate)(char32_t)) { g_translate = translate; }
bool WindowCloseRequested() { return g_close_requested; }

bool WindowTakeRefused() {
  bool r = g_refused;
  g_refused = false;
  return r;
}

bool WindowKeyWaiting() {
  if (g_keys.empty()) WindowRefresh(false);
  return !g_keys.empty();
}

int WindowReadKey() {
  if (g_keys.empty()) WindowRefresh(false);
  if (g_keys.empty()) return -1;
  int b = g_keys.front();
  g_keys.pop_front();
  return b;
}

#ifdef QULT_HAVE_SDL2
namespace {

SDL_Window* g_window = nullptr;
SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_texture = nullptr;
int g_tex_w = 0, g_tex_h = 0;
uint64_t g_shown_generation = ~uint64_t{0};
std::chrono::steady_clock::time_point g_last;
bool g_skip_text_digit = false;  // Alt+digit was taken as a key; drop its text event

void Extended(uint8_t scan) {
  g_keys.push_back(0);
  g_keys.push_back(scan);
}

void KeyDown(const SDL_KeyboardEvent& k) {
  SDL_Keycode sym = k.keysym.sym;
  Uint16 mod = k.keysym.mod;
  bool ctrl = mod & KMOD_CTRL, shift = mod & KMOD_SHIFT, alt = mod & KMOD_ALT;
  if (alt && !ctrl && sym >= SDLK_0 && sym <= SDLK_9) {
    // Alt+1..Alt+9 are scan codes 0x78..0x80, Alt+0 is 0x81.
    Extended(static_cast<uint8_t>(sym == SDLK_0 ? 0x81 : 0x78 + (sym - SDLK_1)));
    g_skip_text_digit = true;
    return;
  }
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: g_keys.push_back(13); return;
    case SDLK_BACKSPACE: g_keys.push_back(8); return;
    case SDLK_TAB:
      if (shift) Extended(0x0F);
      else g_keys.push_back(9);
      return;
    case SDLK_ESCAPE: g_keys.push_back(27); return;
    case SDLK_LEFT: Extended(ctrl ? 0x73 : 0x4B); return;
    case SDLK_RIGHT: Extended(ctrl ? 0x74 : 0x4D); return;
    case SDLK_UP: Extended(0x48); return;
    case SDLK_DOWN: Extended(0x50); return;
    case SDLK_HOME: Extended(ctrl ? 0x77 : 0x47); return;
    case SDLK_END: Extended(ctrl ? 0x75 : 0x4F); return;
    case SDLK_PAGEUP: Extended(0x49); return;
    case SDLK_PAGEDOWN: Extended(0x51); return;
    case SDLK_INSERT: Extended(0x52); return;
    case SDLK_DELETE: Extended(0x53); return;
    default: break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    Extended(static_cast<uint8_t>(0x3B + (sym - SDLK_F1)));
    return;
  }
  if (ctrl && !alt && sym >= SDLK_a && sym <= SDLK_z) {
    g_keys.push_back(static_cast<uint8_t>(sym - SDLK_a + 1));
  }
}

void TextInput(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    char32_t cp;
    int len;
    if (*p < 0x80) {
      cp = *p;
      len = 1;
    } else if ((*p & 0xE0) == 0xC0) {
      cp = *p & 0x1F;
      len = 2;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0F;
      len = 3;
    } else {
      cp = *p & 0x07;
      len = 4;
    }
    for (int i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return;  // malformed: drop the rest
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += len;
    if (g_skip_text_digit && cp >= '0' && cp <= '9') {
      g_skip_text_digit = false;
      continue;
    }
    if (cp >= 0x20 && cp < 0x7F) {
      g_keys.push_back(static_cast<uint8_t>(cp));
    } else if (cp >= 0x80 && g_translate) {
      int b = g_translate(cp);
      if (b >= 0 && b <= 0xFF) g_keys.push_back(static_cast<uint8_t>(b));
      else g_refused = true;
    }
  }
}

void TakeEvents() {
  SDL_Event e;
  while (g_window && SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_KEYDOWN: KeyDown(e.key); break;
      case SDL_TEXTINPUT: TextInput(e.text.text); break;
      case SDL_QUIT:
        g_close_requested = true;
        WindowClose();
        return;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            g_close_requested = true;
            WindowClose();
            return;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_RESTORED:
            g_shown_generation = ~uint64_t{0};  // the picture must be drawn again
            break;
          default:
            break;  // focus, pointer and the like change nothing on the screen
        }
        break;
      default: break;
    }
  }
}

void Show(bool present = true) {
  Picture pic = Video().Render();
  SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
  SDL_RenderClear(g_renderer);
  if (pic.width > 0) {
    if (!g_texture || g_tex_w != pic.width || g_tex_h != pic.height) {
      if (g_texture) SDL_DestroyTexture(g_texture);
      g_texture = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, pic.width, pic.height);
      g_tex_w = pic.width;
      g_tex_h = pic.height;
    }
    if (g_texture) {
      for (auto& px : pic.pixels) px |= 0xFF000000u;
      SDL_UpdateTexture(g_texture, nullptr, pic.pixels.data(), pic.width * 4);
      // The picture fills a 4:3 area, centred: the shape of the PC's monitor.
      int w, h;
      SDL_GetRendererOutputSize(g_renderer, &w, &h);
      SDL_Rect dst;
      if (w * 3 > h * 4) {
        dst.h = h;
        dst.w = h * 4 / 3;
      } else {
        dst.w = w;
        dst.h = w * 3 / 4;
      }
      dst.x = (w - dst.w) / 2;
      dst.y = (h - dst.h) / 2;
      SDL_RenderCopy(g_renderer, g_texture, nullptr, &dst);
    }
  }
  if (present) SDL_RenderPresent(g_renderer);
}

}  // namespace

bool WindowSupported() { return true; }

bool WindowOpen(const std::string& title, std::string* why) {
  if (g_window) {
    SDL_SetWindowTitle(g_window, title.c_str());
    g_shown_generation = ~uint64_t{0};
    WindowRefresh(true);
    return true;
  }
  if (!DesktopAvailable()) {
    if (why) *why = "no graphical display (DISPLAY and WAYLAND_DISPLAY are not set)";
    return false;
  }
  // The program decides itself what Ctrl-C does; SDL must not turn it into a quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (why) *why = std::string("cannot reach the display: ") + SDL_GetError();
    return false;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  g_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              960, 720, SDL_WINDOW_RESIZABLE);
  if (g_window) g_renderer = SDL_CreateRenderer(g_window, -1, 0);
  if (!g_window || !g_renderer) {
    if (why) *why = std::string("cannot open a window: ") + SDL_GetError();
    WindowClose();
    return false;
  }
  SDL_StartTextInput();
  g_close_requested = false;
  g_shown_generation = ~uint64_t{0};
  WindowRefresh(true);
  return true;
}

void WindowClose() {
  if (g_texture) SDL_DestroyTexture(g_texture);
  if (g_renderer) SDL_DestroyRenderer(g_renderer);
  if (g_window) {
    SDL_DestroyWindow(g_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  g_texture = nullptr;
  g_renderer = nullptr;
  g_window = nullptr;
  g_tex_w = g_tex_h = 0;
}

bool WindowIsOpen() { return g_window != nullptr; }

namespace {

// Takes the window's events and draws the picture if it changed (or always, if forced).
void Update(bool force) {
  g_last = std::chrono::steady_clock::now();
  TakeEvents();
  if (!g_window) return;
  uint64_t gen = Video().Generation();
  if (force || gen != g_shown_generation) {
    Show();
    g_shown_generation = gen;
  }
}

}  // namespace

void WindowRefresh(bool force) {
  if (!g_window) return;
  if (!force && std::chrono::steady_clock::now() - g_last < std::chrono::milliseconds(16)) return;
  Update(force);
}

constexpr int kEventSliceMs = 10;

bool WindowWaitKey(int timeout_ms) {
  if (!g_window) return !g_keys.empty();
  Update(false);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (g_keys.empty() && g_window) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    // Sleeps a short slice, then takes the window's events; only a changed picture is
    // drawn again. SDL's own blocking wait is not used: an event that arrives during it
    // makes SDL wake itself with a message sent over a second connection to the X
    // server, and when the window is destroyed before the server has delivered it (as
    // on a close request, which ends the session) the X library reports a BadWindow
    // error and ends the program with status 1. A slice of 10 ms costs next to nothing.
    SDL_Delay(static_cast<Uint32>(std::min<long long>(left, kEventSliceMs)));
    Update(false);
  }
  return !g_keys.empty();
}

bool WindowSnapshot(Picture* out) {
  if (!g_renderer) return false;
  int w, h;
  if (SDL_GetRendererOutputSize(g_renderer, &w, &h) != 0) return false;
  Show(false);  // draw, read back, then present
  out->width = w;
  out->height = h;
  out->pixels.assign(static_cast<size_t>(w) * h, 0);
  bool ok = SDL_RenderReadPixels(g_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                 out->pixels.data(), w * 4) == 0;
  SDL_RenderPresent(g_renderer);
  if (!ok) return false;
  for (auto& px : out->pixels) px &= 0xFFFFFF;
  return true;
}

#else  // built without SDL2

bool WindowSupported() { return false; }
bool WindowOpen(const std::string&, std::string* why) {
  if (why) *why = "this build has no SDL2 (install libsdl2-dev and build again)";
  return false;
}
void WindowClose() {}
bool WindowIsOpen() { return false; }
void WindowRefresh(bool) {}
bool WindowWaitKey(int) { return !g_keys.empty(); }
bool WindowSnapshot(Picture*) { return false; }

#endif

}  // namespace qult::platform
