// Runs one session transcript through the qult program and compares the screen.
//
// A transcript reads like an APL session: a line indented by six blanks is an input
// line (the six blanks are the interpreter's prompt, the rest is what the user types);
// every other line is what the screen shows. Two marks at the start of a line make the
// rest of it something else: "#" a comment, "|" a screen line that itself begins with
// six blanks (a continuation of folded output, say), so that it is not taken as input,
// "<" a line typed at a quote-quad prompt: "<PROMPT<TYPED" is the screen line PROMPT
// followed by TYPED, of which only TYPED is typed ("<<TYPED" when there is no prompt),
// ">" a line typed after the prompt that shows otherwise than it was typed (ASCII that
// stands for an APL symbol): it is typed only, and its echo follows as a "|" line.
//
//   transcript_runner QULT FILE
//
// The input lines are piped into QULT; its standard output (the plain screen text of
// stream mode) must equal the screen lines of the transcript, input lines included.
// Each transcript runs in a directory of its own, created empty and removed afterwards,
// so that the workspaces it saves and lists are its own.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kTimeoutMs = 60000;

struct Transcript {
  std::string input;                 // the typed lines, each ended by a newline
  std::vector<std::string> screen;   // the expected screen lines
};

bool ReadTranscript(const char* path, Transcript* t) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("#", 0) == 0) continue;
    if (line.rfind("|", 0) == 0) {
      t->screen.push_back(line.substr(1));
      continue;
    }
    if (line.rfind(">", 0) == 0) {
      t->input += line.substr(1) + "\n";
      continue;
    }
    if (line.rfind("<", 0) == 0) {
      size_t cut = line.find('<', 1);
      if (cut == std::string::npos) return false;
      t->input += line.substr(cut + 1) + "\n";
      t->screen.push_back(line.substr(1, cut - 1) + line.substr(cut + 1));
      continue;
    }
    if (line.rfind("      ", 0) == 0) t->input += line.substr(6) + "\n";
    t->screen.push_back(line);
  }
  return true;
}

// Run the program with `input` on its standard input; its standard output in *out.
// Returns false (with a message) when it cannot be run, times out or fails.
bool Run(const char* program, const std::string& dir, const std::string& input, std::string* out,
         std::string* why) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) {
    *why = "cannot make pipes";
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    *why = "cannot fork";
    return false;
  }
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[0]);
    close(to_child[1]);
    close(from_child[0]);
    close(from_child[1]);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  signal(SIGPIPE, SIG_IGN);
  size_t sent = 0;
  bool open_in = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  for (;;) {
    pollfd fds[2] = {{from_child[0], POLLIN, 0}, {open_in ? to_child[1] : -1, POLLOUT, 0}};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0 || poll(fds, 2, left) <= 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      *why = "no end within " + std::to_string(kTimeoutMs / 1000) + " seconds";
      return false;
    }
    if (open_in && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = sent < input.size() ? write(to_child[1], input.data() + sent, input.size() - sent) : 0;
      if (n > 0) sent += static_cast<size_t>(n);
      if (n <= 0 || sent == input.size()) {
        close(to_child[1]);
        open_in = false;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = read(from_child[0], buf, sizeof buf);
      if (n <= 0) break;
      out->append(buf, static_cast<size_t>(n));
    }
  }
  close(from_child[0]);
  if (open_in) close(to_child[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = "the program ended with status " + std::to_string(status);
    return false;
  }
  return true;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) v.push_back(line);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: transcript_runner QULT FILE\n");
    return 2;
  }
  Transcript t;
  if (!ReadTranscript(argv[2], &t)) {
    std::fprintf(stderr, "cannot read %s, or a quote-quad line without its second <\n", argv[2]);
    return 2;
  }
  std::string out, why;
  std::string program = std::filesystem::absolute(argv[1]).string();
  char dir[] = "/tmp/qult-transcript-XXXXXX";
  if (!mkdtemp(dir)) {
    std::fprintf(stderr, "cannot make a directory to run in\n");
    return 2;
  }
  bool ran = Run(program.c_str(), dir, t.input, &out, &why);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::vector<std::string> got = Lines(out);
  size_t n = std::max(got.size(), t.screen.size());
  int bad = 0;
  for (size_t i = 0; i < n; ++i) {
    const std::string* want = i < t.screen.size() ? &t.screen[i] : nullptr;
    const std::string* have = i < got.size() ? &got[i] : nullptr;
    if (want && have && *want == *have) continue;
    if (bad++ == 0) std::printf("%s: the screen differs from the transcript\n", argv[2]);
    std::printf("line %zu\n  expected: %s\n  shown:    %s\n", i + 1, want ? ("\"" + *want + "\"").c_str() : "(nothing)",
                have ? ("\"" + *have + "\"").c_str() : "(nothing)");
    if (bad == 10) break;
  }
  if (!ran) std::printf("%s: %s\n", argv[2], why.c_str());
  if (bad || !ran) {
    std::printf("--- shown ---\n%s--- end ---\n", out.c_str());
    return 1;
  }
  return 0;
}
