// A small X client for the window tests: finds a window by the start of its title and
// waits for it, or asks it to close as a window manager's close button does (the
// WM_DELETE_WINDOW client message).
//   x_window wait TITLE     exits 0 once such a window exists (within 60 s), else 1
//   x_window close TITLE    sends the close request; exits 1 if there is no such window
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

Window Find(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    bool match = std::strncmp(name, title.c_str(), title.size()) == 0;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = Find(d, children[i], title);
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x_window wait|close TITLE\n");
    return 2;
  }
  std::string what = argv[1], title = argv[2];
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "x_window: cannot open the display\n");
    return 2;
  }
  Window w = 0;
  for (int i = 0; i < 600 && !w; ++i) {
    w = Find(d, DefaultRootWindow(d), title);
    if (!w && what == "wait") usleep(100000);
    if (what != "wait") break;
  }
  if (!w) {
    std::fprintf(stderr, "x_window: no window titled %s\n", title.c_str());
    XCloseDisplay(d);
    return 1;
  }
  if (what == "close") {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
  }
  XCloseDisplay(d);
  return 0;
}
