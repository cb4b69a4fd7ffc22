// The whole run of the program on Linux: start-up, the machine on an image, shut-down.
// Standard input and output each are a terminal or not: a terminal keyboard is read in
// raw mode, a script as UTF-8 text; a terminal screen is drawn with VT sequences, any
// other output gets the plain transcript.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/host_console.h"
#include "host/keyboard.h"
#include "host/screen.h"
#include "host/screen_transcript.h"
#include "host/startup.h"
#include "host/startup_program.h"
#include "host/text_driver.h"
#include "platform/terminal.h"
#include "services/graphics.h"
#include "services/machine_code.h"
#include "services/workspace_services.h"
#include "vm/machine.h"
#include "vm/symbol_map.h"
#include "vm/opcodes.h"

#include "host/display.h"
#include "platform/window.h"
#include "platform/window_input.h"
#include "host/printer.h"

namespace {

using namespace qult;

// Where the program's console lives for the whole run.
struct Console {
  std::unique_ptr<ConsoleInput> input;
  platform::TerminalConsole* terminal = nullptr;
  platform::StreamConsole* stream = nullptr;
  std::unique_ptr<TextScreenDevice> screen;
  platform::VtTextScreen* vt = nullptr;
  std::unique_ptr<ScreenTranscript> transcript;
  std::unique_ptr<platform::WindowConsoleInput> window_input;  // keys of the graphics window
  char display = 'Z';
  bool open = false;
};

Console g_console;

// What the terminal is sent when the program gives it back (its own title too).
const std::string kRestoreText = std::string("\x1b[0m\x1b[?25h\x1b[?2004l") +
                                 platform::kRestoreTitle + "\r\n";

// Standard output that cannot be written ends the session: the first failed write is
// reported on standard error (a closed pipe quietly: its reader has gone, as at the end
// of the input) and the program ends with kExitOutputFailed. While the machine runs,
// the session ends at once, as at the end of the input.
int g_output_error = 0;  // errno of the first failed write, 0 while none has failed
bool g_machine_running = false;
// The signals that end a script's session; one that was ignored when the program
// started (the interrupt in a shell's background job, the hang-up under nohup) stays
// ignored.
std::vector<int> g_stop_signals;

void OutputFailed(int err) {
  if (g_output_error) return;
  g_output_error = err ? err : EIO;
  if (g_output_error != EPIPE) {
    std::string msg = std::string("qult: cannot write the output: ") + std::strerror(g_output_error) + "\n";
    ssize_t r = write(2, msg.data(), msg.size());
    (void)r;
  }
  if (g_machine_running) throw platform::EndOfInput{};
}

void FlushStdout() {
  if (std::fflush(stdout) != 0) OutputFailed(errno);
}

constexpr uint8_t kBellByte = 7;

void WriteRawToDevice(uint8_t byte) {
  if (TextScreenDevice* d = GetTextScreenDevice()) d->WriteRaw(byte);
}

// Shows what has been drawn; called before every wait for input.
void ShowOutput() {
  if (g_console.vt) {
    uint16_t rows, cols;
    if (platform::TakeResize() && platform::TerminalSize(1, &rows, &cols))
      g_console.vt->Resized(rows);
    // The title tells whether the APL keyboard is on (Insert switches it).
    g_console.vt->SetTitle(TheKeyboard().ascii_mode() ? "qult: APL keyboard off"
                                                      : "qult: APL keyboard");
    g_console.vt->Flush();
  } else {
    FlushStdout();
  }
}

void OpenConsole(char display) {
  Console& c = g_console;
  c.display = display;
  if (!c.input) {
    if (isatty(0)) {
      platform::EnterRawMode(0);
      auto t = std::make_unique<platform::TerminalConsole>(0);
      t->SetBeforeWait(ShowOutput);
      t->SetPeriodic(ShowOutput);
      t->SetRefused([] { WriteRawToDevice(kBellByte); });  // a key with no APL character
      c.terminal = t.get();
      c.input = std::move(t);
    } else {
      auto s = std::make_unique<platform::StreamConsole>(0);
      s->SetBeforeWait(ShowOutput);
      c.stream = s.get();
      c.input = std::move(s);
      // Escape cannot be typed into a script: the interrupt and termination signals end
      // its session instead.
      platform::CatchStopSignals(g_stop_signals);
      // A script is taken literally, except that an ASCII transcript (display A) reads
      // back as typed on the APL keyboard.
      TheKeyboard().SetLiteralInput(display != 'A');
      TheKeyboard().SetInOrder(true);
    }
    TheKeyboard().set_console(c.input.get());
    TheKeyboard().set_log(KeystrokeLogPut);
  }
  if (!c.screen) {
    // A script in a graphics mode has no window: its screen text is the transcript, on
    // a terminal too.
    bool graphics_script = false;
    graphics_script = c.stream && IsGraphicsMode(display);
    if (isatty(1) && !graphics_script) {
      uint16_t rows = 25, cols = 80;
      if (!platform::TerminalSize(1, &rows, &cols)) rows = 25, cols = 80;
      if (cols > 128) cols = 128;
      if (cols < 20) cols = 20;
      auto vt = std::make_unique<platform::VtTextScreen>(1, cols, rows);
      vt->SetWriteFailed(OutputFailed);
      c.vt = vt.get();
      c.screen = std::move(vt);
      platform::SetRestoreText(kRestoreText);
      platform::WatchResize();
      Screen().SetRawByteWriter(WriteRawToDevice);
    } else {
      c.screen = std::make_unique<platform::ShadowTextScreen>(80);
      c.transcript = std::make_unique<ScreenTranscript>(&Screen(), [](const std::string& line) {
        // Each line is written out as it ends: a run that is killed loses at most the
        // line it was writing.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        if (std::ferror(stdout)) OutputFailed(errno);
      });
      signal(SIGPIPE, SIG_IGN);  // a closed pipe is a failed write, seen where it happens
      Screen().SetObserver(c.transcript.get());
      // Raw console bytes (the bell and the like) have no place in a plain transcript.
      Screen().SetRawByteWriter(nullptr);
    }
    SetTextScreenDevice(c.screen.get());
  }
  c.open = true;
}

// A display of 0 reopens the mode already chosen (after the shell has run).
void StartDisplay(char display, bool soft_scroll) {
  char letter = display ? display : g_console.display;
  OpenConsole(letter);
  Screen().SetDisplayMode(letter);
  Screen().SetSoftScroll(soft_scroll);
  SetScreenResetHook(ResetScreenModel);
  SetGraphicsWindowWanted(g_console.stream == nullptr);
  DisplayStart(display);
  // In a graphics window the keys typed there count as well as the terminal's.
  Console& c = g_console;
  if (IsGraphicsMode(letter) && platform::WindowIsOpen()) {
    if (!c.window_input) {
      c.window_input = std::make_unique<platform::WindowConsoleInput>(c.input.get());
      // A graphics screen has no bell: the terminal rings it.
      c.window_input->SetRefused([] {
        if (g_console.vt) {
          g_console.vt->WriteRaw(kBellByte);
          g_console.vt->Flush();
        }
      });
    }
    TheKeyboard().set_console(c.window_input.get());
  } else {
    TheKeyboard().set_console(c.input.get());
  }
  if (g_console.transcript) g_console.transcript->Clear();
}

void StopDisplay() {
  if (!g_console.open) return;
  g_console.open = false;
  if (g_console.transcript) g_console.transcript->Finish();
  DisplayStop();
  if (g_console.vt) g_console.vt->Release();
  FlushStdout();
  platform::SetRestoreText("");
  platform::RestoreTerminal();
}

// A command or the shell run by machine code gets the terminal in its normal mode; the
// shell also gets the text screen the program found at start.
void ReleaseConsole(bool close_display) {
  if (close_display) {
    StopDisplay();
  } else {
    SuspendConsole();
  }
}

void TakeConsoleBack(bool reopen_display) {
  ResumeConsole();
  if (reopen_display) {
    if (g_console.vt) platform::SetRestoreText(kRestoreText);
    StartDisplay(0, Screen().soft_scroll());
  } else if (g_console.vt) {
    g_console.vt->TakeBack();  // the screen again, below what the command wrote
  }
}

// A script named on the command line becomes standard input, so that it runs exactly
// as it would from a pipe or a redirection.
bool OpenScript(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  struct stat st {};
  const char* why = nullptr;
  if (fd < 0) why = std::strerror(errno);
  else if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) why = "it is a directory";
  if (why || dup2(fd, 0) < 0) {
    std::fprintf(stderr, "qult: cannot read the script %s: %s\n", path.c_str(),
                 why ? why : std::strerror(errno));
    if (fd > 0) close(fd);
    return false;
  }
  if (fd != 0) close(fd);
  return true;
}

void PrintAndEnd(const ArgumentResult& r) {
  for (const std::string& line : r.lines) std::printf("%s\n", line.c_str());
  FlushStdout();
}

}  // namespace

namespace qult {

void SuspendConsole() {
  ShowOutput();
  if (g_console.vt) g_console.vt->StepAside();
  if (g_console.terminal) platform::LeaveRawMode();
}

void ResumeConsole() {
  if (g_console.terminal) platform::EnterRawMode(0);
}


int RunProgram(int argc, char** argv, const uint8_t* image) {
  std::vector<std::string> args(argv + 1, argv + argc);
  static VmMemory memory;
  std::memcpy(memory.bytes.data(), image, memory.bytes.size());

  WorkspaceServices services(
      ScanKeyboard, [](int ms) { TheKeyboard().console()->WaitForInput(ms); }, ShowOutput);
  HostConsole console(&TheKeyboard(), &Screen());
  console.SetPrinter(PrinterPrint);

  StartupSteps steps;
  steps.ignore_interrupt_signal = [] {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
        g_stop_signals.push_back(sig);
    }
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
  };
  steps.print_and_end = PrintAndEnd;
  steps.settings_ready = [](const StartupSettings& s) {
    TheKeystrokeLog().SetOn(s.keystroke_log);
    PrinterSetMode(s.printer);
  };
  steps.open_script = OpenScript;
  steps.log_separator = [] { TheKeystrokeLog().AppendSeparator(); };
  steps.display_start = StartDisplay;
  steps.graphics_setup = GraphicsSetup;
  SetConsoleHandover({ReleaseConsole, TakeConsoleBack});
  steps.read_status_byte = [] {
    uint8_t b = TheKeyboard().console()->StatusByte();
    TheKeyboard().SetStartupStatus(b);
    return b;
  };
  steps.write_status_byte = [](uint8_t b) { TheKeyboard().console()->SetStatusByte(b); };
  steps.run_machine = [&](uint16_t offset) {
    MachineCode machine_code;
    Machine machine(memory, console, services, &machine_code);
    // A developer's switch (the tests use it): QULT_CHECKED names the image's symbol map
    // and runs the image under the checked loop; a fault is reported on standard error
    // and ends the program with status 70.
    SymbolMap checked_map;
    if (const char* map = std::getenv("QULT_CHECKED")) {
      if (!checked_map.Load(map)) {
        std::fprintf(stderr, "qult: QULT_CHECKED: %s\n", checked_map.error().c_str());
        std::exit(70);
      }
      machine.SetChecked(&checked_map);
    }
    g_machine_running = true;
    try {
      machine.RunMachine(offset);
    } catch (const platform::EndOfInput&) {
      // The input has ended (or the output cannot be written): the run ends as after )OFF.
    } catch (const MachineFault& fault) {
      std::fprintf(stderr, "qult: %s\n", fault.what());
      std::exit(70);
    }
    g_machine_running = false;
  };
  steps.display_stop = [] {
    CloseUserFile();
    StopDisplay();
    PrinterClose();
    if (int err = PrinterLostError())
      std::fprintf(stderr, "qult: the printer output could not be written to qult.prn: %s\n",
                   std::strerror(err));
  };

  const char* env = std::getenv("QULT");
  int status = RunStartup(env, args, PushTypeAhead, steps, nullptr, nullptr);
  if (g_output_error && g_output_error != EPIPE) return kExitOutputFailed;
  // A session ended by a signal ends with the status the signal would have given it.
  if (int sig = platform::StopSignal()) return 128 + sig;
  return status;
}

}  // namespace qult
