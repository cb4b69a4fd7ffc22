#include "services/machine_code.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/charset.h"
#include "host/display.h"
#include "host/keyboard.h"
#include "host/screen.h"
#include "platform/adapter.h"
#include "platform/x86_runner.h"
#include "services/graphics.h"

extern char** environ;

namespace qult {
namespace {

// The service codes of the callback.
enum Service : int16_t {
  kChangeDirectory = 1,
  kCreateFile = 2,
  kOpenFile = 3,
  kCloseFile = 4,
  kReadFile = 5,
  kWriteFile = 6,
  kFileSize = 7,
  kCommand = 8,
  kChangeWidth = 9,
  kTypeAhead = 10,
  kRawKey = 11,
  kFirstGraphics = 100,
  kFirstScreen = 200,
  kScreenSize = 200,
  kScreenWrite = 201,
  kScreenRead = 202,
  kScreenFill = 203,
  kScreenCursor = 204,
  kScreenWindow = 205,
  kEndScreen = 300,
};

constexpr int kMaxServiceText = 511;
constexpr int kFilePiece = 512;

ConsoleHandover g_handover;
int g_user_file = -1;

// D's characters as text: 1 to 511 of them. `utf8` turns the APL characters into the
// UTF-8 the system's names and commands are written in; without it the bytes stay as
// they are (keyboard bytes for the type-ahead).
bool ServiceText(const ValueView& d, bool utf8, std::string* out) {
  int n = d.count();
  if (n < 1 || n > kMaxServiceText) return false;
  out->clear();
  for (int i = 0; i < n; ++i) {
    uint8_t c = (*d.m)[static_cast<uint16_t>(d.data() + i)];
    if (utf8 && c >= 0x80) {
      *out += charset::Utf8FromCode(c);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  return true;
}

// ---- the user file ----

void CloseFile() {
  if (g_user_file >= 0) close(g_user_file);
  g_user_file = -1;
}

// Codes 2 and 3: R[0] := 1 when the file opened and its position is 0.
bool OpenFile(const std::string& name, bool create) {
  CloseFile();
  // O_NONBLOCK: a pipe or a device with nothing to read gives nothing at once instead of
  // holding the session in a read that no Escape can end; files are not affected.
  int flags = O_RDWR | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT | O_TRUNC : 0);
  g_user_file = open(name.c_str(), flags, 0666);
  if (g_user_file < 0) return false;
  return lseek(g_user_file, 0, SEEK_SET) == 0;
}

// Read or write `n` bytes at file position `pos` (-1: where the file stands), in pieces
// of at most 512 bytes, to or from the machine's memory at `at`. The count moved.
int Transfer(VmMemory& m, int pos, uint16_t at, int n, bool write) {
  if (pos != -1 && (pos < 0 || lseek(g_user_file, pos, SEEK_SET) != pos)) return 0;
  int done = 0;
  uint8_t piece[kFilePiece];
  while (done < n) {
    int want = n - done < kFilePiece ? n - done : kFilePiece;
    ssize_t got;
    if (write) {
      m.CopyOut(static_cast<uint16_t>(at + done), piece, want);
      got = ::write(g_user_file, piece, want);
    } else {
      got = ::read(g_user_file, piece, want);
      if (got > 0) m.CopyIn(static_cast<uint16_t>(at + done), piece, got);
    }
    if (got <= 0) break;
    done += static_cast<int>(got);
    if (got < want) break;
  }
  return done;
}

// Code 7: the file's size, or -1 when a seek failed.
long FileSize() {
  off_t here = lseek(g_user_file, 0, SEEK_CUR);
  if (here < 0) return -1;
  off_t end = lseek(g_user_file, 0, SEEK_END);
  if (lseek(g_user_file, here, SEEK_SET) != here || end < 0) return -1;
  return end;
}

// ---- commands and the shell ----

// Runs argv (a program named without a directory is looked for in PATH) with the default
// handling of the keyboard signals (the interpreter itself ignores them); a script's
// input stays the interpreter's: the program reads nothing when standard input is not a
// terminal. The exit status, or -1.
int RunProgram(const char* const argv[]) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!isatty(0)) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunCommand(const std::string& command) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  if (g_handover.release) g_handover.release(false);
  int status = RunProgram(argv);
  if (g_handover.take_back) g_handover.take_back(false);
  return status;
}

// The interactive shell: COMSPEC, else SHELL, else /bin/sh.
int RunShell() {
  std::string shell = "/bin/sh";
  for (const char* var : {"COMSPEC", "SHELL"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      shell = v;
      break;
    }
  }
  const char* argv[] = {shell.c_str(), nullptr};
  if (g_handover.release) g_handover.release(true);
  int status = RunProgram(argv);
  if (g_handover.take_back) g_handover.take_back(true);
  return status;
}

// ---- code 9: the element-width change ----

int WidthIndex(int w) {
  switch (w) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 6: return 3;
    default: return -1;
  }
}

// The factor between a source width (rows) and a target width (columns): the bits of the
// one over the bits of the other; -k means division by k.
constexpr int kWidthFactors[4][4] = {
    {-1, -8, -16, -48},
    {8, -1, -2, -6},
    {16, 2, -1, -3},
    {48, 6, 3, -1},
};

uint16_t ChangeWidth(ValueView& r, ValueView& d) {
  int g = r.Element(1);
  if (g == -1) {
    r.SetElement(1, d.width());
    r.SetElement(0, 1);
    return 1;
  }
  int to = WidthIndex(g);
  if (to < 0) {
    r.SetElement(0, 0);
    return 1;
  }
  int from = WidthIndex(d.width());
  bool ok = d.rank() != 0 && from >= 0;
  if (ok) {
    int f = kWidthFactors[from][to];
    long last = d.m->Word(d.last_axis_at()), count = d.count();
    if (f < 0) {
      ok = last % -f == 0 && count % -f == 0;
      last /= -f, count /= -f;
    } else {
      last *= f, count *= f;
      ok = last < 32767 && count < 32767;
    }
    if (ok) {
      d.m->SetWord(d.last_axis_at(), static_cast<uint16_t>(last));
      d.m->SetWord(static_cast<uint16_t>(d.at + 4), static_cast<uint16_t>(count));
      (*d.m)[static_cast<uint16_t>(d.at + 2)] = static_cast<uint8_t>(g);
      d.m->SetWord(d.at, g == 1 ? 'c' : 'n');
    }
  }
  r.SetElement(0, ok ? 1 : 0);
  return ok ? 1 : 0;
}

// ---- codes 200-205: the text screen ----

uint16_t ScreenService(int code, ValueView& r, ValueView& d) {
  int n = r.count();
  bool five = code == kScreenFill || code == kScreenWindow;
  if (code > kScreenWindow || d.width() != 1 || d.rank() > 2 || n != (five ? 5 : 3)) return 0;
  uint16_t record[4];
  GetCursorAndSize(record);
  int row = record[0], col = record[1];
  if (r.Element(1) != -1 && r.Element(2) != -1) row = r.Element(1), col = r.Element(2);
  int rows = 1, cols = 1;
  if (n == 5) {
    rows = r.Element(3), cols = r.Element(4);
  } else if (d.rank() == 1) {
    cols = d.m->Word(d.shape_at(0));
  } else if (d.rank() == 2) {
    rows = d.m->Word(d.shape_at(0)), cols = d.m->Word(d.shape_at(1));
  }
  int count = d.count();
  switch (code) {
    case kScreenSize:
      r.SetElement(1, record[2]);
      r.SetElement(2, record[3]);
      break;
    case kScreenWrite:
    case kScreenRead:
    case kScreenFill: {
      if (code == kScreenFill && count == 0) return 0;  // no fill character
      // Only the cells that lie on the screen are visited; D's byte for cell (i, j) is
      // byte i × cols + j, and never one past D's own characters.
      int i0 = row < 0 ? -row : 0, j0 = col < 0 ? -col : 0;
      int i1 = std::min(rows, ScreenModel::kBufferRows - row);
      int j1 = std::min(cols, ScreenModel::kBufferCols - col);
      for (int i = i0; i < i1; ++i) {
        for (int j = j0; j < j1; ++j) {
          long index = code == kScreenFill ? 0 : static_cast<long>(i) * cols + j;
          if (index >= count) break;
          uint16_t at = static_cast<uint16_t>(d.data() + index);
          uint16_t y = static_cast<uint16_t>(row + i), x = static_cast<uint16_t>(col + j);
          if (code == kScreenRead) {
            (*d.m)[at] = GetCell(y, x);
          } else {
            PutCell(y, x, (*d.m)[at]);
          }
        }
      }
      break;
    }
    case kScreenCursor:
      SetCursor(static_cast<uint16_t>(row), static_cast<uint16_t>(col));
      r.SetElement(1, record[0]);
      r.SetElement(2, record[1]);
      break;
    case kScreenWindow:
      SetWindow(static_cast<uint16_t>(row), static_cast<uint16_t>(col),
                static_cast<uint16_t>(rows), static_cast<uint16_t>(cols));
      break;
  }
  return 1;
}

// ---- codes 1-10 ----

// The services that answer in R[0]; D is a character scalar or vector.
void TextService(int code, ValueView& r, ValueView& d, uint16_t* accepted) {
  int n = r.count();
  std::string text;
  bool ok = false;
  switch (code) {
    case kChangeDirectory:
    case kCreateFile:
    case kOpenFile:
      if (!ServiceText(d, true, &text)) {
        *accepted = 0;
        break;
      }
      ok = code == kChangeDirectory ? chdir(text.c_str()) == 0 : OpenFile(text, code == kCreateFile);
      break;
    case kCloseFile:
      CloseFile();
      ok = true;
      break;
    case kReadFile:
    case kWriteFile:
    case kFileSize:
      // A scalar has no length word to take the count read.
      if (g_user_file < 0 || n < 2 || (code != kFileSize && d.rank() == 0)) {
        *accepted = 0;
        break;
      }
      if (code == kFileSize) {
        long size = FileSize();
        ok = size >= 0 && size <= 32767;
        if (ok) r.SetElement(1, static_cast<int>(size));
      } else {
        int k = Transfer(*d.m, r.Element(1), d.data(), d.count(), code == kWriteFile);
        if (code == kReadFile) {
          d.m->SetWord(static_cast<uint16_t>(d.at + 4), static_cast<uint16_t>(k));
          d.m->SetWord(d.shape_at(0), static_cast<uint16_t>(k));
        } else {
          r.SetElement(1, k);
        }
        ok = true;
      }
      break;
    case kCommand:
      if (d.count() == 0) {
        ok = RunShell() == 0;
      } else {
        ok = ServiceText(d, true, &text) && RunCommand(text) == 0;
      }
      break;
    case kTypeAhead: {
      int mode = n >= 2 ? r.Element(1) : 2;
      ok = mode >= -1 && mode <= 1 && ServiceText(d, false, &text) &&
           PushTypeAhead(reinterpret_cast<const uint8_t*>(text.data()),
                         static_cast<int>(text.size()), mode) != 0;
      break;
    }
    default:
      break;
  }
  r.SetElement(0, ok ? 1 : 0);
}

// The byte a text display mode shows for an internal code, and back.
uint8_t DeviceByte(char mode, uint8_t code) {
  if (code < 0x80) return code;
  if (mode == 'Z') return charset::AplRomPosition(code);
  if (mode == 'X') return charset::EgaFontPosition(code);
  return code;
}

uint8_t CodeOfDeviceByte(char mode, uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return byte;  // ASCII shows as itself
  for (int c = 0x80; c < 0x100; ++c)
    if (DeviceByte(mode, static_cast<uint8_t>(c)) == byte) return static_cast<uint8_t>(c);
  return byte;
}

// Polls the keyboard while machine code runs: two Escapes stop it. Shows what the code
// drew into video memory.
class ServiceHost : public platform::CodeHost {
 public:
  uint16_t Callback(VmMemory& m, uint16_t list, uint16_t count) override {
    return ServiceCall(m, list, count);
  }
  // The run ends at the second Escape. The Escapes stay pending with the keyboard, so
  // that the interpreter's next polls report them.
  bool StopRequested() override {
    ShowVideo();
    return PendingInterrupts(1) >= 2;
  }
  // The text page of the PC's text modes is the text screen: 80 columns of a character
  // (as the display shows it: ROM positions in mode Z, the loaded font's in mode X) and
  // an attribute, which the adapter's memory keeps.
  bool TextMemory(uint16_t offset, uint8_t* byte, bool write) override {
    constexpr int kPageColumns = 80, kPageRows = 25;
    char mode = Screen().display_mode();
    if ((offset & 1) || offset >= 2 * kPageColumns * kPageRows || IsGraphicsMode(mode))
      return false;
    uint16_t row = offset / (2 * kPageColumns), col = offset / 2 % kPageColumns;
    if (write) {
      PutCell(row, col, CodeOfDeviceByte(mode, *byte));
    } else {
      *byte = DeviceByte(mode, GetCell(row, col));
    }
    return true;
  }
  void ShowVideo() {
    uint64_t g = platform::Video().Generation();
    if (g != shown_) DisplayChanged();
    shown_ = g;
  }

 private:
  uint64_t shown_ = platform::Video().Generation();
};

}  // namespace

uint16_t ServiceCall(VmMemory& m, uint16_t list, uint16_t count) {
  ValueView r{&m, m.Word(list)};
  ValueView d{&m, m.Word(static_cast<uint16_t>(list + 2))};
  if (count != 2 || r.type() != 'n' || r.width() != 2 || r.rank() > 1 || r.count() < 1) return 0;
  int code = r.Element(0);
  int n = r.count();
  if (code >= kFirstGraphics && code < kFirstScreen) return GraphicsService(r, d);
  if (code >= kFirstScreen && code < kEndScreen) return ScreenService(code, r, d);
  if (code == kRawKey && n >= 2) {
    int key = ReadRawKey();
    if (key == 0) key = -ReadRawKey();
    r.SetElement(1, key);
    return 1;
  }
  if (code == kChangeWidth && n >= 2) return ChangeWidth(r, d);
  if (!d.Characters() || d.rank() > 1) return 0;
  uint16_t accepted = 1;
  TextService(code, r, d, &accepted);
  return accepted;
}

void SetConsoleHandover(const ConsoleHandover& h) { g_handover = h; }

void CloseUserFile() { CloseFile(); }

uint16_t MachineCode::Run(VmMemory& m, uint16_t x, uint16_t y, uint16_t addr, uint16_t stack) {
  ServiceHost host;
  platform::CodeRun run = platform::RunMachineCode(m, {.ip = addr, .bx = x, .cx = y, .sp = stack}, host);
  host.ShowVideo();
  return run.end == platform::CodeEnd::kReturned ? run.ax : 0;
}

}  // namespace qult
