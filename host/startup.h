// Start-up: the environment variable QULT and the command line, the keystroke log, and
// the order in which the host starts the display and the machine and shuts them down.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/display_modes.h"  // DisplayModeOffset

namespace qult {

struct StartupSettings {
  char display = 'Z';     // A C H M N X Z
  char printer = 'P';     // B E G P T
  char coarsening = '0';  // '0'..'9'
  bool soft_scroll = false;
  bool keystroke_log = false;
  // A script to read as the input instead of standard input: an argument ending in
  // ".apl" (the last one wins). Empty when there is none.
  std::string script;
};

// The exit statuses: a session that ends by )OFF or at the end of its input, the help
// text, and an argument that ends the program or any other failure to start; output
// that could not be written.
inline constexpr int kExitSessionEnded = 0;
inline constexpr int kExitStartupFailed = 2;
inline constexpr int kExitOutputFailed = 3;

// True when `arg` names a script: it ends in ".apl" (in either case) after at least one
// other character.
bool IsScriptArgument(std::string_view arg);

// What argument processing decided.
struct ArgumentResult {
  enum Outcome { kRun, kHelp, kIllegalFlag, kIllegalName };
  Outcome outcome = kRun;
  StartupSettings settings;
  // Lines to print on standard output before ending (the help text or a message).
  std::vector<std::string> lines;
};

// The help text, one line per entry.
const std::vector<std::string>& HelpText();

// Processes the tokens of `qult_env` (split at blanks and commas; null when QULT is not
// set), then `args`, stopping at the first that ends the program. A workspace name is
// queued as ")LOAD NAME" and a carriage return through `push` (PushTypeAhead).
using PushFn = std::function<int(const uint8_t* text, int count, int mode)>;
ArgumentResult ParseArguments(const char* qult_env, const std::vector<std::string>& args,
                              const PushFn& push);

// The optional keystroke log: every character handed out by the keyboard, appended to
// the file in lines of up to 80 characters plus the one that flushes them.
// The log's file, in the current directory; the help text names it too.
inline constexpr char kKeystrokeLogFile[] = "qult.ses";

class KeystrokeLog {
 public:
  explicit KeystrokeLog(std::string path = kKeystrokeLogFile) : path_(std::move(path)) {}
  void SetOn(bool on) { on_ = on; }
  bool on() const { return on_; }
  void Put(uint8_t ch);
  // Four form feeds and a line end between runs; false if the file cannot be opened.
  bool AppendSeparator();

 private:
  std::string path_;
  bool on_ = false;
  uint8_t buffer_[80] = {};
  int count_ = 0;
};

KeystrokeLog& TheKeystrokeLog();
void KeystrokeLogPut(uint8_t ch);

// The steps of a run, in the order they are taken. Each is a hook so that the order can
// be checked and the pieces supplied by the parts of the program that own them.
struct StartupSteps {
  std::function<void()> ignore_interrupt_signal;
  std::function<void(const ArgumentResult&)> print_and_end;  // help or message, status 0
  std::function<void(const StartupSettings&)> settings_ready;  // arguments processed
  // Makes the script the input; false (after saying why) ends the program, status 2.
  std::function<bool(const std::string& path)> open_script;
  std::function<void()> log_separator;
  std::function<void(char display, bool soft_scroll)> display_start;
  std::function<void(char display, char coarsening)> graphics_setup;
  std::function<uint8_t()> read_status_byte;
  std::function<void(uint8_t)> write_status_byte;
  std::function<void(uint16_t mode_offset)> run_machine;
  std::function<void()> display_stop;
};

// Runs start-up, the machine and shut-down in order. Returns the exit status: 0 after the
// session and the help text; when argument processing ends the program with a message,
// print_and_end is called and 2 returned, and so when the script cannot be opened.
// `saved_status` receives the keyboard status byte taken before Caps Lock is forced on.
int RunStartup(const char* qult_env, const std::vector<std::string>& args,
               const PushFn& push, const StartupSteps& steps, StartupSettings* settings_out,
               uint8_t* saved_status);

}  // namespace qult
