// How much PollKeyboard costs when no key is waiting, and how soon it sees an Escape,
// with the terminal console reading a pipe.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "host/keyboard.h"
#include "host/screen.h"
#include "platform/terminal.h"

int main() {
  using namespace std::chrono;
  int p[2];
  if (pipe(p) != 0) return 1;
  qult::platform::TerminalConsole console(p[0]);
  qult::ScreenModel screen;
  screen.Reset(qult::DriverInfo{nullptr, 25, 80});
  qult::Keyboard kb(&console, &screen);

  const long kPolls = 200'000'000;
  long hits = 0;
  auto t0 = steady_clock::now();
  for (long i = 0; i < kPolls; ++i) hits += kb.PollKeyboard();
  double ns = duration<double, std::nano>(steady_clock::now() - t0).count() / kPolls;

  // Escape latency: another thread writes an Escape while this one polls, first as fast
  // as it can, then with a microsecond of work between polls.
  double worst = 0, sum = 0;
  const int kRounds = 20;
  for (int r = 0; r < kRounds; ++r) {
    steady_clock::time_point sent;
    std::thread writer([&] {
      std::this_thread::sleep_for(milliseconds(5));
      sent = steady_clock::now();
      if (write(p[1], "\x1b", 1) != 1) std::perror("write");
    });
    if (r % 2) {
      while (!kb.PollKeyboard()) {
      }
    } else {
      while (!kb.PollKeyboard()) {
        auto until = steady_clock::now() + microseconds(1);
        while (steady_clock::now() < until) {
        }
      }
    }
    auto seen = steady_clock::now();
    writer.join();
    double ms = duration<double, std::milli>(seen - sent).count();
    sum += ms;
    if (ms > worst) worst = ms;
  }
  // Polls that slow down at once: a million fast ones, then each after 3 ms of work (a
  // primitive whose steps are long); the Escape is written just before the slow ones.
  for (long i = 0; i < 1'000'000; ++i) kb.PollKeyboard();
  if (write(p[1], "\x1b", 1) != 1) std::perror("write");
  auto slow_start = steady_clock::now();
  int slow_polls = 0;
  do {
    std::this_thread::sleep_for(milliseconds(3));
    ++slow_polls;
  } while (!kb.PollKeyboard());
  double slow_ms = duration<double, std::milli>(steady_clock::now() - slow_start).count();

  std::printf("poll with no key waiting: %ld polls, %d hits\n", kPolls, int(hits));
  std::printf("Escape seen after %d polls (%.1f ms) when polls slow down to one per 3 ms\n",
              slow_polls, slow_ms);
  std::printf("Escape seen after %.2f ms on average, %.2f ms at worst (a lone Escape waits %d ms)\n",
              sum / kRounds, worst, 5);
  std::printf("ns per poll: %.2f\n", ns);
  return 0;
}
