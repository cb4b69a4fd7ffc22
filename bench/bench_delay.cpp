// The delay's cost: processor time spent while ⎕DL waits two seconds on a keyboard that
// stays silent (a pipe with nothing in it), and how soon two Escapes end a long wait.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "host/keyboard.h"
#include "host/screen.h"
#include "platform/terminal.h"
#include "services/clock.h"

namespace {

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  using namespace std::chrono;
  int fds[2];
  if (pipe(fds) != 0) return 1;
  qult::platform::StreamConsole console(fds[0]);
  qult::ScreenModel screen;
  qult::Keyboard keyboard(&console, &screen);
  auto scan = [&] { return keyboard.ScanKeyboard(); };
  auto wait = [&](int ms) { console.WaitForInput(ms); };

  double cpu0 = CpuSeconds();
  auto t0 = steady_clock::now();
  uint16_t f = qult::Delay(2, 2, scan, wait);
  double wall = duration<double>(steady_clock::now() - t0).count();
  std::printf("delay of 2 s: %.3f s wall, %.4f s processor time, level %u\n", wall, CpuSeconds() - cpu0, f);

  // Two Escapes typed 100 ms and 200 ms into a 10-second wait.
  if (fork() == 0) {
    usleep(100000);
    ssize_t r = write(fds[1], "\x1b", 1);
    usleep(100000);
    r += write(fds[1], "\x1b", 1);
    _exit(r == 2 ? 0 : 1);
  }
  t0 = steady_clock::now();
  f = qult::Delay(2, 10, scan, wait);
  wall = duration<double>(steady_clock::now() - t0).count();
  std::printf("delay of 10 s with two Escapes after 0.1 and 0.2 s: ended after %.3f s, level %u\n", wall, f);
  return 0;
}
