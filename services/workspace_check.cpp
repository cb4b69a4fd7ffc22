#include "services/workspace_check.h"

#include <vector>

#include "services/heap_checker.h"
#include "vm/vm_memory.h"

namespace qult {
namespace {

constexpr uint16_t kBase = 0x8000, kSettingsWord = 0x8006, kFreeTotal = 0x800A,
                   kFreeBlocks = 0x800E, kSentinelAddress = 0x801A, kHeapEnd = 0xFFFE;
constexpr size_t kControlBlock = 32, kMaxContent = 0x7FFE, kSettingsSize = 20;
// Page-2 words the settings block restores, and the pending quote-quad text (none).
constexpr uint16_t kSIStack = 0x227, kNameTable = 0x229, kLastLine = 0x22B, kPending = 0x22D;
constexpr uint8_t kLabel = 0x6C, kSysFn = 0x66, kQuad = 0x71;

// The system names every workspace holds, with their classes and, for the system
// functions and quad, their fixed values (-1: an array, -2: no value).
struct SystemName {
  const char* utf8;
  uint8_t cls;
  int value;
};
constexpr SystemName kSystemNames[] = {
    {"IO", 1, -1},  {"CT", 2, -1},  {"PP", 3, -1},  {"RL", 4, -1},  {"PW", 5, -1},
    {"LX", 6, -1},  {"HC", 7, -1},  {"AV", 10, -2}, {"LC", 11, -2}, {"TS", 12, -2},
    {"WA", 13, -2}, {"ID", 14, -2}, {"DL", kSysFn, 1}, {"NC", kSysFn, 2}, {"EX", kSysFn, 3},
    {"NL", kSysFn, 4}, {"FX", kSysFn, 5}, {"CR", kSysFn, 6}, {"STOP", kSysFn, 7},
    {"TRACE", kSysFn, 8}, {"MC", kSysFn, 9}, {"TX", kSysFn, 10}};
constexpr uint8_t kQuadChar = 0xB9, kQuoteQuadChar = 0xBB;

std::string Hex(uint16_t v) {
  static const char* d = "0123456789ABCDEF";
  std::string s = "0x";
  for (int sh = 12; sh >= 0; sh -= 4) s += d[(v >> sh) & 15];
  return s;
}

class ImageCheck {
 public:
  ImageCheck(const uint8_t* content, size_t n) : n_(n) {
    if (n <= kMaxContent) m_.CopyIn(kBase, content, n);
  }

  std::string Run() {
    if (n_ < kControlBlock || n_ > kMaxContent) {
      return "content of " + std::to_string(n_) + " bytes is no heap image\n";
    }
    // The bookkeeping a load repairs, then the page-2 roots from the settings block.
    m_.SetWord(kSentinelAddress, kHeapEnd);
    uint16_t fb = m_.Word(kFreeBlocks);
    m_.SetWord(kFreeTotal, static_cast<uint16_t>(m_.Word(static_cast<uint16_t>(m_.Word(fb) + 2)) -
                                                 m_.Word(static_cast<uint16_t>(fb + 2))));
    uint16_t settings = m_.Word(kSettingsWord);
    uint16_t s = m_.Word(static_cast<uint16_t>(settings + 2));
    m_.SetWord(kNameTable, m_.Word(s));
    m_.SetWord(kSIStack, m_.Word(static_cast<uint16_t>(s + 2)));
    m_.SetWord(kLastLine, m_.Word(static_cast<uint16_t>(s + 4)));
    m_.SetWord(kPending, 0);

    HeapCheckOptions o;
    o.reachable = true;
    std::string faults = CheckHeap(m_, o);
    if (!faults.empty()) return faults;
    blocks_ = HeapBlocks(m_);
    Layout(settings);
    Settings(s);
    Names();
    StateIndicator();
    Functions();
    return faults_;
  }

 private:
  VmMemory m_;
  size_t n_;
  std::vector<HeapBlock> blocks_;
  std::string faults_;

  void Fault(const std::string& f) { faults_ += f + "\n"; }

  const HeapBlock* Block(uint16_t h) const {
    for (const HeapBlock& b : blocks_)
      if (b.handle == h) return &b;
    return nullptr;
  }

  // One free block, from the end of the content to the end of the heap; the settings
  // block an untyped block of 20 bytes held once.
  void Layout(uint16_t settings) {
    uint32_t end = kBase + n_;
    for (const HeapBlock& b : blocks_) {
      if (b.count == 0 && (b.addr != end || b.addr + b.size != kHeapEnd))
        Fault("free block " + Hex(b.handle) + " is not the free space after the content");
      if (b.count != 0 && b.addr + b.size > end) Fault("block " + Hex(b.handle) + " lies beyond the content");
    }
    const HeapBlock* b = Block(settings);
    if (!b || b->kind != 0 || b->size != kSettingsSize || b->count != 1)
      Fault("the settings block " + Hex(settings) + " is not an untyped block of 20 bytes");
  }

  bool IsArray(uint16_t h, char type) const {
    const HeapBlock* b = Block(h);
    return b && b->count && b->kind == 'a' && (type == 0 || m_.Word(b->addr) == static_cast<uint8_t>(type));
  }

  void Settings(uint16_t s) {
    auto range = [&](const char* name, unsigned v, unsigned lo, unsigned hi) {
      if (v < lo || v > hi) Fault(std::string("the saved ") + name + " is " + std::to_string(v));
    };
    range("index origin", m_[static_cast<uint16_t>(s + 12)], 0, 1);
    range("print precision", m_[static_cast<uint16_t>(s + 13)], 1, 10);
    range("print width", m_[static_cast<uint16_t>(s + 14)], 19, 254);
    range("random link", m_.Word(static_cast<uint16_t>(s + 15)), 0, 31103);
    range("printer copy", m_[static_cast<uint16_t>(s + 19)], 0, 1);
    for (int i = 1; i < 6; ++i) {
      uint8_t d = m_[static_cast<uint16_t>(s + 6 + i)];
      if ((d >> 4) > 9 || (d & 15) > 9) Fault("the saved comparison tolerance is no decimal real");
    }
    uint16_t rl = m_.Word(static_cast<uint16_t>(s + 17));
    if (rl != 0 && !IsArray(rl, 'n')) Fault("the saved random value " + Hex(rl) + " is no numeric array");
    rl_value_ = rl;
    const HeapBlock* si = Block(m_.Word(kSIStack));
    if (!si || si->kind != 'k') Fault("the state indicator is no stack");
    uint16_t last = m_.Word(kLastLine);
    const HeapBlock* l = Block(last);
    if (last != 0 && (!l || l->kind != 'l')) Fault("the last line " + Hex(last) + " is no token list");
  }

  uint16_t rl_value_ = 0;

  uint16_t WordOf(const HeapBlock& b, uint16_t i) const { return m_.Word(static_cast<uint16_t>(b.addr + 2 * i)); }

  // A token list: a flags word, then tokens that are symbols or the handles of names,
  // constants and texts, never a list.
  bool IsTokenList(uint16_t h) const {
    const HeapBlock* b = Block(h);
    if (!b || b->kind != 'l' || b->size < 2 || WordOf(*b, 0) > 255) return false;
    for (uint16_t i = 1; i < b->size / 2; ++i) {
      uint16_t t = WordOf(*b, i);
      if (t < 256) continue;
      const HeapBlock* k = Block(t);
      if (!k || (k->kind != 's' && k->kind != 'a' && k->kind != 't')) return false;
    }
    return true;
  }

  // A defined function: its name list (pairs of a name or 0 and a line number), then the
  // token lists of its header and lines. A direct definition: its name list, its name,
  // then the token lists of its parts (0 for a part it does not have).
  void Functions() {
    for (const HeapBlock& b : blocks_) {
      if (b.count == 0 || (b.kind != 'f' && b.kind != 'd')) continue;
      bool ok = b.size >= (b.kind == 'f' ? 4 : 6);
      const HeapBlock* names = ok ? Block(WordOf(b, 0)) : nullptr;
      ok = ok && names && names->kind == 'l' && names->size % 4 == 0;
      for (uint16_t i = 0; ok && i < names->size / 2; ++i) {
        uint16_t w = WordOf(*names, i);
        const HeapBlock* e = Block(w);
        ok = i % 2 ? w < 256 : (w == 0 || (e && e->kind == 's'));
      }
      uint16_t first = 1;
      if (ok && b.kind == 'd') {
        const HeapBlock* e = Block(WordOf(b, 1));
        ok = e && e->kind == 's';
        first = 2;
      }
      for (uint16_t i = first; ok && i < b.size / 2; ++i) {
        uint16_t t = WordOf(b, i);
        ok = (b.kind == 'd' && i > 2 && t == 0) || IsTokenList(t);
      }
      if (!ok) Fault("function " + Hex(b.handle) + " is damaged");
    }
    uint16_t last = m_.Word(kLastLine);
    if (last != 0 && !IsTokenList(last)) Fault("the last line is no token list");
  }

  // Every state-indicator entry: five words, a subject (a function, a direct definition
  // or a token list), a line of that subject and a token position within that line, an
  // operand stack, saved names.
  void StateIndicator() {
    const HeapBlock* si = Block(m_.Word(kSIStack));
    if (!si || si->kind != 'k') return;
    std::vector<uint16_t> items;
    uint16_t seg = m_.Word(si->addr), off = m_.Word(static_cast<uint16_t>(si->addr + 2));
    for (size_t guard = 0; seg && guard < blocks_.size(); ++guard) {
      const HeapBlock* b = Block(seg);
      if (!b) return;  // the heap check has named it already
      for (uint16_t a = 2; a < off; a += 2) items.push_back(m_.Word(static_cast<uint16_t>(b->addr + a)));
      seg = m_.Word(b->addr);
      if (const HeapBlock* p = Block(seg)) off = p->size;
    }
    for (uint16_t e : items) {
      const HeapBlock* b = Block(e);
      if (!b || b->kind != 'l' || b->size != 10) {
        Fault("state-indicator entry " + Hex(e) + " is no entry");
        continue;
      }
      const HeapBlock* subject = Block(WordOf(*b, 0));
      uint16_t line = WordOf(*b, 1), pos = WordOf(*b, 2), operands = WordOf(*b, 3), saved = WordOf(*b, 4);
      const HeapBlock* tokens = subject;
      if (subject && (subject->kind == 'f' || subject->kind == 'd'))
        tokens = line < 255 && line + 1u < subject->size / 2u ? Block(WordOf(*subject, static_cast<uint16_t>(line + 1))) : nullptr;
      bool ok = subject && (subject->kind == 'f' || subject->kind == 'd' || subject->kind == 'l') && line < 256 &&
                tokens && IsTokenList(tokens->handle) && pos <= tokens->size / 2u;
      const HeapBlock* ops = Block(operands);
      const HeapBlock* names = Block(saved);
      ok = ok && (operands == 0 || (ops && ops->kind == 'k')) && (saved == 0 || (names && names->kind == 'l'));
      if (!ok) Fault("state-indicator entry " + Hex(e) + " is damaged");
    }
  }

  // Every system name present with its class and a value of its kind; every other name
  // ordinary or a label.
  void Names() {
    std::vector<bool> found(std::size(kSystemNames), false);
    bool quad = false, quote = false;
    for (const HeapBlock& b : blocks_) {
      if (b.kind != 's' || b.count == 0) continue;
      uint16_t len = m_.Word(static_cast<uint16_t>(b.addr + 10));
      if (len == 0 || len + 12u > b.size) continue;  // named by the heap check
      std::vector<uint8_t> name(len);
      m_.CopyOut(static_cast<uint16_t>(b.addr + 12), name.data(), len);
      uint16_t value = m_.Word(static_cast<uint16_t>(b.addr + 4));
      uint8_t cls = b.mark;
      if (cls == 0 || cls == kLabel) {
        if (len > 32 || name[0] == kQuadChar || name[0] == kQuoteQuadChar)
          Fault("name entry " + Hex(b.handle) + " is no ordinary name");
        if (cls == kLabel && (value == 0 || value > 255)) Fault("label " + Hex(b.handle) + " has no line number");
        continue;
      }
      if (len == 1 && (name[0] == kQuadChar || name[0] == kQuoteQuadChar)) {
        unsigned want = name[0] == kQuoteQuadChar;
        if (cls != kQuad || value != want) Fault("quad entry " + Hex(b.handle) + " is damaged");
        (name[0] == kQuadChar ? quad : quote) = true;
        continue;
      }
      bool known = false;
      for (size_t i = 0; i < std::size(kSystemNames); ++i) {
        const SystemName& sn = kSystemNames[i];
        std::string letters(sn.utf8);
        if (len != letters.size() + 1 || name[0] != kQuadChar ||
            std::string(name.begin() + 1, name.end()) != letters)
          continue;
        known = true;
        found[i] = true;
        bool ok = cls == sn.cls;
        if (sn.value == -1) ok = ok && IsArray(value, sn.cls == 6 ? 'c' : 'n');
        if (sn.value == -2) ok = ok && value == 0;
        if (sn.value >= 0) ok = ok && value == sn.value;
        if (sn.cls == 4 && value != rl_value_) ok = false;
        if (!ok) Fault("system name entry " + Hex(b.handle) + " is damaged");
      }
      if (!known) Fault("name entry " + Hex(b.handle) + " has the class " + std::to_string(cls) + " of no system name");
    }
    for (size_t i = 0; i < std::size(kSystemNames); ++i)
      if (!found[i]) Fault(std::string("the system name ") + kSystemNames[i].utf8 + " is missing");
    if (!quad || !quote) Fault("quad or quote-quad is missing");
  }
};

}  // namespace

std::string CheckWorkspaceImage(const uint8_t* content, size_t n) {
  return ImageCheck(content, n).Run();
}

}  // namespace qult
