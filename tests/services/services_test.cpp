#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "services/clock.h"
#include "services/library.h"
#include "services/workspace_file.h"
#include "tests/file_size_limit.h"

namespace qult {
namespace {

class TempDir {
 public:
  TempDir() {
    char t[] = "/tmp/qult-services-XXXXXX";
    path_ = mkdtemp(t);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string Read(const std::string& f) const {
    std::ifstream in(path_ + "/" + f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& f, const std::string& bytes) const {
    std::ofstream(path_ + "/" + f, std::ios::binary) << bytes;
  }
  bool Exists(const std::string& f) const {
    struct stat st;
    return stat((path_ + "/" + f).c_str(), &st) == 0;
  }

 private:
  std::string path_;
};

constexpr uint16_t kName = 0x0100;

void SetName(VmMemory& m, const char* field8) {
  for (int i = 0; i < 8; ++i) m[static_cast<uint16_t>(kName + i)] = static_cast<uint8_t>(field8[i]);
}

TEST(WorkspaceFile, NamesStopAtTheFirstBlankOrAfterEight) {
  VmMemory m;
  SetName(m, "DEMO    ");
  EXPECT_EQ(WorkspaceFile::FileName(m, kName), "DEMO.qlw");
  SetName(m, "ABCDEFGH");
  m[kName + 8] = 'X';
  EXPECT_EQ(WorkspaceFile::FileName(m, kName), "ABCDEFGH.qlw");
}

TEST(WorkspaceFile, WriteThenReadBackTheEnvelopeAndContent) {
  TempDir dir;
  WorkspaceFile f(dir.path());
  VmMemory m;
  SetName(m, "W1      ");
  for (int i = 0; i < 100; ++i) m[static_cast<uint16_t>(0x8000 + i)] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(f.OpenWrite(m, kName), 1);
  ASSERT_EQ(f.Write(m, 0x8000, 100), 1);
  ASSERT_EQ(f.Close(), 1);
  std::string bytes = dir.Read("W1.qlw");
  ASSERT_EQ(bytes.size(), 102u);
  EXPECT_EQ(bytes[0], 100);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(static_cast<uint8_t>(bytes[2 + 99]), static_cast<uint8_t>(99 * 7));

  VmMemory back;
  SetName(back, "W1      ");
  ASSERT_EQ(f.OpenRead(back, kName), 1);
  EXPECT_EQ(f.Read(back, 0x9000, 99), 0);  // the content is larger than max: nothing read
  EXPECT_EQ(back[0x9000], 0);
  ASSERT_EQ(f.Read(back, 0x9000, 0x7FFE), 1);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(back[static_cast<uint16_t>(0x9000 + i)], m[static_cast<uint16_t>(0x8000 + i)]);
  // Block reads: off + n = L succeeds, L + 1 does not and copies nothing.
  EXPECT_EQ(f.Block(back, 0xA000, 0, 100), 1);
  EXPECT_EQ(back[0xA063], m[0x8063]);
  back[0xB000] = 0xEE;
  EXPECT_EQ(f.Block(back, 0xB000, 1, 100), 0);
  EXPECT_EQ(back[0xB000], 0xEE);
  EXPECT_EQ(f.Block(back, 0xB000, 99, 1), 1);
  EXPECT_EQ(f.Close(), 1);
  EXPECT_EQ(f.Close(), 0);  // nothing open
  EXPECT_EQ(f.Read(back, 0x9000, 0x7FFE), 0);
}

TEST(WorkspaceFile, ShortAndDamagedFiles) {
  TempDir dir;
  WorkspaceFile f(dir.path());
  VmMemory m;
  SetName(m, "A       ");
  dir.Write("A.qlw", std::string("\0\0", 2));  // length 0: opens, reads nothing
  EXPECT_EQ(f.OpenRead(m, kName), 1);
  EXPECT_EQ(f.Read(m, 0x8000, 0x7FFE), 1);
  dir.Write("A.qlw", "x");  // one byte: the open fails and the file stays open
  EXPECT_EQ(f.OpenRead(m, kName), 0);
  EXPECT_EQ(f.Close(), 1);
  dir.Write("A.qlw", std::string("\xFF\x7F", 2) + "abc");  // length 0x7FFF
  EXPECT_EQ(f.OpenRead(m, kName), 1);
  EXPECT_EQ(f.Read(m, 0x8000, 0x7FFE), 0);
  EXPECT_EQ(f.Block(m, 0x8000, 0, 2), 0);  // larger than any content: no block reads
  dir.Write("A.qlw", std::string("\x10\x00", 2) + "abc");  // truncated: says 16, holds 3
  m[0x8000] = 0x55;
  EXPECT_EQ(f.OpenRead(m, kName), 1);
  EXPECT_EQ(f.Read(m, 0x8000, 0x7FFE), 0);
  EXPECT_EQ(m[0x8000], 0x55);  // nothing stored from a short read
  EXPECT_EQ(f.Block(m, 0x8000, 0, 2), 0);
  SetName(m, "NONE    ");
  EXPECT_EQ(f.OpenRead(m, kName), 0);
}

// A NAME.qlw that is not a plain file (a directory, a named pipe with no writer) is not a
// workspace: the open refuses it at once instead of waiting for a writer that never comes.
TEST(WorkspaceFile, WhatIsNotAPlainFileIsRefusedWithoutWaiting) {
  TempDir dir;
  WorkspaceFile f(dir.path());
  VmMemory m;
  ASSERT_EQ(mkfifo((dir.path() + "/P.qlw").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir.path() + "/D.qlw").c_str(), 0755), 0);
  alarm(5);  // a blocking open would hang the test run: end it with SIGALRM instead
  SetName(m, "P       ");
  EXPECT_EQ(f.OpenRead(m, kName), 0);
  EXPECT_EQ(f.Close(), 1);
  SetName(m, "D       ");
  EXPECT_EQ(f.OpenRead(m, kName), 0);
  alarm(0);
}

TEST(WorkspaceFile, TheValidatorRefusesContentBeforeItEntersMemory) {
  TempDir dir;
  WorkspaceFile f(dir.path());
  f.SetValidator([](const uint8_t* p, size_t n) { return n > 0 && p[0] == 0xBD ? std::string("bad") : ""; });
  VmMemory m;
  SetName(m, "V       ");
  dir.Write("V.qlw", std::string("\x02\x00\xBD\x01", 4));
  m[0x8000] = 7;
  ASSERT_EQ(f.OpenRead(m, kName), 1);
  EXPECT_EQ(f.Read(m, 0x8000, 0x7FFE), 0);
  EXPECT_EQ(f.refusal(), "bad");
  EXPECT_EQ(m[0x8000], 7);
  EXPECT_EQ(f.Block(m, 0x8000, 0, 2), 0);
  EXPECT_EQ(f.Block(m, 0x8000, 0, 2), 0);  // refused for the whole of this open
  dir.Write("V.qlw", std::string("\x02\x00\xAA\x01", 4));
  ASSERT_EQ(f.OpenRead(m, kName), 1);
  EXPECT_EQ(f.Block(m, 0x8000, 0, 2), 1);
  EXPECT_EQ(m[0x8000], 0xAA);
}

TEST(WorkspaceFile, DeleteRemovesTheFileLastOpened) {
  TempDir dir;
  WorkspaceFile f(dir.path());
  VmMemory m;
  SetName(m, "D       ");
  dir.Write("D.qlw", std::string("\0\0", 2));
  ASSERT_EQ(f.OpenRead(m, kName), 1);
  EXPECT_EQ(f.Delete(), 1);
  EXPECT_FALSE(dir.Exists("D.qlw"));
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(f.Delete(), 0);
}

TEST(WorkspaceFile, AFailedSaveKeepsTheOldFile) {
  TempDir dir;
  WorkspaceFile f(dir.path());
  VmMemory m;
  SetName(m, "OLD     ");
  dir.Write("OLD.qlw", std::string("\x03\x00" "abc", 5));

  // Opened for writing and closed without a complete write: nothing changes.
  ASSERT_EQ(f.OpenWrite(m, kName), 1);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(dir.Read("OLD.qlw"), std::string("\x03\x00" "abc", 5));

  // A write that the file-size limit cuts short (the signal ignored) fails, and the old
  // file stays as it was; no temporary file is left behind.
  {
    test::FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.ok());
    ASSERT_EQ(f.OpenWrite(m, kName), 1);
    EXPECT_EQ(f.Write(m, 0x8000, 4000), 0);
    EXPECT_EQ(f.Close(), 0);
  }
  EXPECT_EQ(dir.Read("OLD.qlw"), std::string("\x03\x00" "abc", 5));
  EXPECT_EQ(std::system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 1").c_str()), 0);

  // In a directory that cannot be written the save fails at the open.
  if (geteuid() != 0) {
    chmod(dir.path().c_str(), 0555);
    EXPECT_EQ(f.OpenWrite(m, kName), 0);
    chmod(dir.path().c_str(), 0755);
  }
}

TEST(Library, ListsLoadableWorkspaceNamesInOrder) {
  TempDir dir;
  for (const char* f : {"DEMO.qlw", "A.qlw", "B2.qlw", "lower.qlw", "9X.qlw", "TOOLONGNAME.qlw", "C.txt"})
    dir.Write(f, "");
  mkdir((dir.path() + "/SUB.qlw").c_str(), 0755);
  Library lib(dir.path());
  VmMemory m;
  std::string got;
  for (uint16_t next = 0;; next = 1) {
    uint16_t len = lib.NextName(m, next, 0x300);
    if (len == 0) break;
    got += std::string(reinterpret_cast<const char*>(&m.bytes[0x300]), len) + " ";
  }
  EXPECT_EQ(got, "A B2 DEMO ");
  TempDir empty;
  EXPECT_EQ(Library(empty.path()).NextName(m, 0, 0x300), 0);
}

TEST(Clock, TheRecordIsTheLocalTimeInHundredths) {
  VmMemory m;
  std::time_t before = std::time(nullptr);
  GetDateTime(m, 0xFFFC);  // the record wraps at the end of memory
  std::tm tm{};
  localtime_r(&before, &tm);
  uint16_t w[7];
  for (int i = 0; i < 7; ++i) w[i] = m.Word(static_cast<uint16_t>(0xFFFC + 2 * i));
  EXPECT_EQ(w[0], tm.tm_year + 1900);
  EXPECT_EQ(w[1], tm.tm_mon + 1);
  EXPECT_EQ(w[2], tm.tm_mday);
  EXPECT_LE(w[5], 59);
  EXPECT_EQ(w[6] % 10, 0);
  EXPECT_LE(w[6], 990);
}

TEST(Delay, EscapesAndTheEndOfTheWait) {
  using namespace std::chrono;
  int scans = 0, waits = 0;
  auto none = [&] { ++scans; return 0; };
  auto sleep = [&](int ms) { ++waits; usleep(static_cast<useconds_t>(ms) * 1000); };
  auto t0 = steady_clock::now();
  EXPECT_EQ(Delay(2, 1, none, sleep), 2);
  EXPECT_GE(steady_clock::now() - t0, milliseconds(1000));
  EXPECT_LE(scans, 3);  // the wait sleeps on the keyboard rather than asking it again and again
  EXPECT_EQ(Delay(2, 0, none, sleep), 2);
  EXPECT_EQ(Delay(2, static_cast<uint16_t>(-3), none, sleep), 2);
  EXPECT_EQ(Delay(0, 10, none, sleep), 0);

  // Two Escapes end a long wait at once; one lets it run to its end.
  int calls = 0;
  auto two = [&] { return ++calls <= 2 ? 1 : 0; };
  t0 = steady_clock::now();
  EXPECT_EQ(Delay(2, 10, two, sleep), 0);
  EXPECT_LT(steady_clock::now() - t0, seconds(5));  // far from the ten seconds
  calls = 0;
  auto one = [&] { return ++calls == 1 ? 1 : 0; };
  EXPECT_EQ(Delay(2, 1, one, sleep), 1);
}

}  // namespace
}  // namespace qult
