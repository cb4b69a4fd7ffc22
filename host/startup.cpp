/*
 * Turns the QULT variable and the command line into settings and queued keystrokes, then drives a
 * run through optional hooks. The environment tokens go first, so a later argument overrides the
 * display, printer, coarsening or script they chose, while the two on/off flags can only be turned
 * on. The first help request or illegal argument stops the parsing, and RunStartup then returns
 * before the display or the machine is started. The keystroke log works apart from this, opening
 * its file just for each write.
 */
#include "host/startup.h"

#include <algorithm>
#include <cstdio>

#include "host/display_modes.h"

namespace qult {

const std::vector<std::string>& HelpText() {
  static const std::vector<std::string> text = [] {
    std::vector<std::string> t = {
        "Each argument must be either a workspace file to be loaded, or a '/'",
        "followed by one or more of the following flags:",
        "  Display:",
    };
    std::vector<const DisplayMode*> modes;
    for (const DisplayMode& m : kDisplayModes) modes.push_back(&m);
    // Pointers are sorted, so kDisplayModes keeps its own order.
    std::sort(modes.begin(), modes.end(), [](auto* a, auto* b) { return a->letter < b->letter; });
    for (const DisplayMode* m : modes) t.push_back(std::string("    ") + m->letter + "  " + m->help);
    const char* rest[] = {
      "  Printing:",
      "    B  Bit-paired APL printer",
      "    E  EPSON printer using downloaded font (see EPSON workspace)",
      "    G  EPSON printer using graphics",
      "    P  ASCII transliteration (default)",
      "    T  Typewriter-paired APL printer",
      "  Miscellaneous:",
      "    n  (n = 0-9) coarsen graphics by a factor of 2*n",
      "    D  Software scroll (use with C or M on EGA and some CGA clones)",
    };
    t.insert(t.end(), std::begin(rest), std::end(rest));
    t.push_back(std::string("    S  Append all characters typed to file ") + kKeystrokeLogFile +
                " (debugging aid)");
    return t;
  }();
  return text;
}

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The letters of the flags that are not display modes, which the switch below takes
// first: a display mode's letter must be none of them.
constexpr std::string_view kOtherFlagLetters = "BEGPTDS0123456789";
// Evaluated at compile time: a display mode given the letter D, say, would stop the build instead
// of being hidden behind the soft scroll case.
constexpr bool ModeLettersAreFree() {
  for (const DisplayMode& m : kDisplayModes)
    if (kOtherFlagLetters.find(m.letter) != std::string_view::npos) return false;
  return true;
}
static_assert(ModeLettersAreFree(), "a display mode's letter is taken by another flag");

// Processes one argument; false when it ends the program (result filled in).
bool ProcessArgument(std::string_view arg, const PushFn& push, ArgumentResult* r) {
  StartupSettings& s = r->settings;
  if (arg.empty()) return true;  // an empty argument names nothing, like a missing one
  // Tested before the slash and the name rules, so "/tmp/a.apl" is a script and not a string of
  // flags.
  if (IsScriptArgument(arg)) {
    s.script = std::string(arg);
    return true;
  }
  if (arg[0] == '?') {
    r->outcome = ArgumentResult::kHelp;
    r->lines = HelpText();
    return false;
  }
  if (arg[0] == '/') {
    // One argument can carry several flags: "/cd4" picks display C, soft scroll and coarsening
    // '4', kept as a character and not as a number.
    for (char f : arg.substr(1)) {
      char u = Upper(f);
      switch (u) {
        case 'B': case 'E': case 'G': case 'P': case 'T':
          s.printer = u;
          break;
        case 'D':
          s.soft_scroll = true;
          break;
        case 'S':
          s.keystroke_log = true;
          break;
        default:
          if (IsDigit(u)) {
            s.coarsening = u;
            break;
          }
          if (FindDisplayMode(u)) {
            s.display = u;
            break;
          }
          r->outcome = ArgumentResult::kIllegalFlag;
          r->lines = {"Illegal flag"};
          return false;
      }
    }
    return true;
  }
  auto illegal_name = [&] {
    r->outcome = ArgumentResult::kIllegalName;
    r->lines = {"Illegal workspace file name"};
    return false;
  };
  if (arg.size() > 8) return illegal_name();
  static const uint8_t kLoad[] = {')', 'L', 'O', 'A', 'D', ' '};
  // Queued before the name's characters are checked. An illegal one leaves this text queued, but
  // the outcome then keeps RunStartup from reaching the machine.
  push(kLoad, sizeof kLoad, 0);
  for (size_t i = 0; i < arg.size(); ++i) {
    char c = arg[i];
    // A digit cannot come first: "WS1" passes, "1WS" is illegal.
    if (!(IsLetter(c) || (IsDigit(c) && i > 0))) return illegal_name();
    uint8_t u = static_cast<uint8_t>(Upper(c));
    push(&u, 1, -1);
  }
  static const uint8_t kReturn = 13;
  push(&kReturn, 1, -1);
  return true;
}

}  // namespace

bool IsScriptArgument(std::string_view arg) {
  if (arg.size() < 5) return false;
  std::string_view tail = arg.substr(arg.size() - 4);
  return tail[0] == '.' && Upper(tail[1]) == 'A' && Upper(tail[2]) == 'P' && Upper(tail[3]) == 'L';
}

ArgumentResult ParseArguments(const char* qult_env, const std::vector<std::string>& args,
                              const PushFn& push) {
  ArgumentResult r;
  if (qult_env) {
    std::string_view env = qult_env;
    size_t i = 0;
    // For "/C,,WS" the tokens are 0 to 2 and 4 to 6; the empty one between the commas is skipped
    // because j equals i. After the last token i passes the end and the loop stops.
    while (i < env.size()) {
      size_t j = env.find_first_of(" ,", i);
      if (j == std::string_view::npos) j = env.size();
      if (j > i && !ProcessArgument(env.substr(i, j - i), push, &r)) return r;
      i = j + 1;
    }
  }
  for (const std::string& a : args)
    if (!ProcessArgument(a, push, &r)) return r;
  return r;
}

void KeystrokeLog::Put(uint8_t ch) {
  if (!on_) return;
  // A return, or the 81st character, falls through to the write. That character follows the
  // buffered 80 directly; only a return ends the line.
  if (ch != 13 && count_ < 80) {
    buffer_[count_++] = ch;
    return;
  }
  if (FILE* f = std::fopen(path_.c_str(), "a")) {
    std::fwrite(buffer_, 1, count_, f);
    std::fputc(ch == 13 ? '\n' : ch, f);
    std::fclose(f);
  }
  // Also done when the file could not be opened: those characters are dropped, and the index stays
  // inside the buffer.
  count_ = 0;
}

bool KeystrokeLog::AppendSeparator() {
  FILE* f = std::fopen(path_.c_str(), "a");
  if (!f) return false;
  std::fputs("\f\f\f\f\n", f);
  std::fclose(f);
  return true;
}

KeystrokeLog& TheKeystrokeLog() {
  static KeystrokeLog log;
  return log;
}

void KeystrokeLogPut(uint8_t ch) { TheKeystrokeLog().Put(ch); }

int RunStartup(const char* qult_env, const std::vector<std::string>& args, const PushFn& push,
               const StartupSteps& steps, StartupSettings* settings_out, uint8_t* saved_status) {
  if (steps.ignore_interrupt_signal) steps.ignore_interrupt_signal();
  // (The directory-search buffer of the library listing needs no set-up here.)
  ArgumentResult r = ParseArguments(qult_env, args, push);
  // Filled in even when an argument ended the program, with whatever was set up to that point.
  if (settings_out) *settings_out = r.settings;
  if (r.outcome != ArgumentResult::kRun) {
    if (steps.print_and_end) steps.print_and_end(r);
    return r.outcome == ArgumentResult::kHelp ? kExitSessionEnded : kExitStartupFailed;
  }
  const StartupSettings& s = r.settings;
  if (steps.settings_ready) steps.settings_ready(s);
  // Must precede display_start: OpenScript replaces descriptor 0, and OpenConsole tests that
  // descriptor to choose between terminal and stream input.
  if (!s.script.empty() && steps.open_script && !steps.open_script(s.script))
    return kExitStartupFailed;
  if (s.keystroke_log && steps.log_separator) steps.log_separator();
  if (steps.display_start) steps.display_start(s.display, s.soft_scroll);
  if (steps.graphics_setup) steps.graphics_setup(s.display, s.coarsening);
  // Read after display_start, because the hook asks the keyboard's console, which is attached
  // there.
  uint8_t status = steps.read_status_byte ? steps.read_status_byte() : 0;
  if (saved_status) *saved_status = status;
  // Sets one bit and keeps the others: 0x20 becomes 0x60 for the run, and 0x20 is written back
  // afterwards, before the display stops.
  if (steps.write_status_byte) steps.write_status_byte(static_cast<uint8_t>(status | 0x40));
  if (steps.run_machine) steps.run_machine(DisplayModeOffset(s.display));
  if (steps.write_status_byte) steps.write_status_byte(status);
  if (steps.display_stop) steps.display_stop();
  return kExitSessionEnded;
}

}  // namespace qult
