// The graphics window: shows what the emulated display adapter scans out, shaped like a
// PC monitor (4:3), and collects the keys typed into it.
//
// Keys come out as the bytes a PC console delivers, the same bytes the terminal's key
// reader produces: printable characters as themselves (as typed, Shift and Caps Lock
// applied by the desktop), Enter 13, Backspace 8, Tab 9, Esc 27, Ctrl+letter 1-26, and
// every other key as 0 followed by its PC scan code (arrows, Home, End, Insert, Delete,
// Page Up/Down, F1-F10, Ctrl+Left/Right, Shift+Tab, Alt+digit). A character that is not
// ASCII (typed with an APL keyboard layout, say) goes through the translator set with
// SetWindowCharTranslator and comes out as that one byte.
//
// Everything runs on the caller's thread: the window shows changes and takes its events
// only inside WindowRefresh, WindowKeyWaiting, WindowReadKey and WindowWaitKey.
#pragma once
#include <cstdint>
#include <string>

#include "platform/adapter.h"

namespace qult::platform {

bool WindowSupported();    // this build has SDL2
bool DesktopAvailable();   // DISPLAY or WAYLAND_DISPLAY is set

// Open the window. On failure returns false with the reason in *why.
bool WindowOpen(const std::string& title, std::string* why);
void WindowClose();
bool WindowIsOpen();
// Set when the user closed the window; it stays closed, the program goes on.
bool WindowCloseRequested();

// Take the window's events; show the adapter's picture if it changed. Without force this
// does its work at most about 60 times a second, so it is cheap to call after every
// drawing step.
void WindowRefresh(bool force);

bool WindowKeyWaiting();
int WindowReadKey();                   // the next key byte, or -1 if none is waiting
bool WindowWaitKey(int timeout_ms);    // wait for a key up to timeout_ms; true if one waits

// Map a non-ASCII character to the byte the keyboard hands out for it, or -1 to drop it.
void SetWindowCharTranslator(int (*translate)(char32_t ch));
// True once after a character was dropped that way.
bool WindowTakeRefused();

// The picture last shown, read back from the window (for tests). False if none.
bool WindowSnapshot(Picture* out);

}  // namespace qult::platform
