// Time from start to the first prompt: the interpreter image from its start word until
// it first asks for a key (the banner printed, a clear workspace built), measured inside
// this process, and the whole program from exec until it reads the end of an empty input.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>

#include "image/interpreter_image.h"
#include "vm/machine.h"
#include "vm/host_calls.h"

namespace {

struct FirstKey {};

// No devices; the first key request stops the machine.
class PromptHost : public qult::HostCalls {
 public:
  int emitted = 0;
  uint16_t Key() override { throw FirstKey{}; }
  void Emit(uint16_t) override { ++emitted; }
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main() {
  // Inside the process: instructions and time of the image's start.
  uint64_t instructions = 0;
  double best_image = 1e9;
  for (int run = 0; run < 50; ++run) {
    qult::VmMemory mem;
    std::copy(InterpreterImage(), InterpreterImage() + 0x10000, mem.bytes.begin());
    PromptHost host;
    qult::Machine m(mem, host);
    auto t0 = std::chrono::steady_clock::now();
    try {
      if (run == 0) {
        mem.CopyIn(qult::kModeNameSlot, &mem[qult::kModeNames], 12);
        m.ip = mem.Word(qult::kStartWord);
        m.RunCounted(100'000'000, [&](const qult::Machine&) { ++instructions; });
      } else {
        m.RunMachine(0);
      }
    } catch (FirstKey&) {
    }
    auto t1 = std::chrono::steady_clock::now();
    if (run > 0) best_image = std::min(best_image, Seconds(t0, t1));
  }
  std::printf("image start to first key: %llu VM instructions, %.3f ms (best of 49)\n",
              static_cast<unsigned long long>(instructions), best_image * 1e3);

  // The whole program, as a user starts it: exec until the end of an empty input.
  double best_process = 1e9;
  for (int run = 0; run < 20; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execl(QULT_PROGRAM, QULT_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto t1 = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("qult did not end cleanly (status %d)\n", status);
      return 1;
    }
    best_process = std::min(best_process, Seconds(t0, t1));
  }
  std::printf("program start to the end of an empty input: %.3f ms (best of 20)\n", best_process * 1e3);
  std::printf("ms from start to first prompt: %.3f\n", best_process * 1e3);
  return 0;
}
