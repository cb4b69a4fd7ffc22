/*
 * Checks the heap in the machine's memory for consistency and returns the faults as lines of text,
 * empty when none was found. The checks build on each other: the control block gives the slot
 * range, the address order then yields the used and free blocks, and reading the used blocks and
 * the roots records who holds which handle. Reference counts and reachability are judged last from
 * those records. HeapBlocks makes the same walk but returns the blocks instead of the text.
 */
#include "services/heap_checker.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace qult {
namespace {

// D0, D1 and the sentinel are descriptors inside the control block, and some control words overlap
// D0: the data start at 0x8002 is D0's address word. A descriptor has the next descriptor at +0,
// the block's address at +2, the reference count at +4, the kind at +6 and the mark at +7.
constexpr uint16_t kD0 = 0x8000, kDataStart = 0x8002, kSettings = 0x8006, kSpares = 0x8008,
                   kFreeTotal = 0x800A, kDeferred = 0x800C, kFreeBlocks = 0x800E, kD1 = 0x8010,
                   kSentinel = 0x8018, kEnd = 0xFFFE;
// Page-2 words that own a reference to what they hold: the state indicator, the name
// table, the last immediate line, the pending quote-quad text.
constexpr uint16_t kRoots[] = {0x227, 0x229, 0x22B, 0x22D};
constexpr uint16_t kNameTable = 0x229;
constexpr size_t kMaxFaults = 20;

std::string Hex(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

std::string KindName(uint8_t k) {
  if (k == 0) return "untyped";
  return std::string("kind '") + static_cast<char>(k) + "'";
}

// Good for one Run: the sets and maps fill up as the checks proceed and are not cleared. It keeps
// references to the memory and the options, so both must outlive it.
class Checker {
 public:
  Checker(const VmMemory& m, const HeapCheckOptions& o) : m_(m), o_(o) {}

  std::string Run() {
    // The later checks look blocks up in the maps that Order fills, so they are skipped when the
    // control block or the address order is broken.
    if (Control() && Order()) {
      Lists();
      for (auto& [d, b] : used_) Contents(d, b);
      Roots();
      Names();
      // Counts and Reach need every Hold call made by Contents and Roots, so they must come after
      // both.
      if (o_.counts) Counts();
      if (o_.reachable) Reach();
    }
    std::string s;
    for (auto& f : faults_) s += f + "\n";
    return s;
  }

  // In address order, free blocks included; stays empty when Control or Order fails.
  std::vector<HeapBlock> blocks;

 private:
  const VmMemory& m_;
  const HeapCheckOptions& o_;
  std::vector<std::string> faults_;
  uint16_t ds_ = 0;
  std::set<uint16_t> in_order_, free_;
  std::map<uint16_t, HeapBlock> used_;
  std::map<uint16_t, int> holders_;
  std::map<uint16_t, int> extra_;  // references a name entry holds on itself
  uint16_t holder_ = 0;            // the block whose handles are being read, 0 for a root
  std::map<uint16_t, std::vector<uint16_t>> held_by_;  // holder -> the handles it holds

  uint16_t W(uint32_t a) const { return m_.Word(static_cast<uint16_t>(a)); }
  uint8_t B(uint32_t a) const { return m_[static_cast<uint16_t>(a)]; }

  void Fault(const std::string& f) {
    // Faults beyond the limit are dropped without a note.
    if (faults_.size() < kMaxFaults) faults_.push_back(f);
  }

  // Ordinary slots lie every 8 bytes from 0x8020 up to the data area. With the data area at 0x8030
  // they are 0x8020 and 0x8028. Control must have set ds_ first.
  bool IsSlot(uint16_t a) const {
    return a == kD0 || a == kD1 || a == kSentinel ||
           (a >= 0x8020 && a < ds_ && (a - 0x8020) % 8 == 0);
  }

  // Only a bad data start stops the check, because slots cannot be told apart without it; the
  // other faults are recorded and the walk goes on.
  bool Control() {
    ds_ = W(kDataStart);
    if (ds_ < 0x8020 || ds_ > kEnd || (ds_ - 0x8000) % 8 != 0) {
      Fault("data-area start " + Hex(ds_) + " is not a descriptor boundary above the control block");
      return false;
    }
    if (W(kD0 + 4) != 1) Fault("D0's reference count is " + std::to_string(W(kD0 + 4)) + ", not 1");
    // The sentinel's address closes the last block, whose size is found by subtraction.
    if (W(kSentinel) != 0 || W(kSentinel + 2) != kEnd || W(kSentinel + 4) != 1)
      Fault("the end sentinel is not {next 0, address 0xFFFE, count 1}");
    if (W(kDeferred) != 0) Fault("the deferred-release list is not empty: " + Hex(W(kDeferred)));
    return true;
  }

  // The address order from D0 to the sentinel: blocks tile the data area.
  bool Order() {
    std::vector<uint16_t> order;
    uint16_t d = kD0;
    for (;;) {
      if (!IsSlot(d)) {
        Fault("address order reaches " + Hex(d) + ", which is no descriptor slot");
        return false;
      }
      // Each slot may be met once, so this also guarantees that the loop ends.
      if (!in_order_.insert(d).second) {
        Fault("address order runs in a cycle at " + Hex(d));
        return false;
      }
      order.push_back(d);
      if (d == kSentinel) break;
      uint16_t n = W(d);
      if (n == 0) {
        Fault("address order ends at " + Hex(d) + " before the end sentinel");
        return false;
      }
      d = n;
    }
    bool ok = true;
    for (size_t i = 0; i + 1 < order.size(); ++i) {
      uint16_t a = W(order[i] + 2), b = W(order[i + 1] + 2);
      if (a & 1) { Fault("block " + Hex(order[i]) + " starts at the odd address " + Hex(a)); ok = false; }
      // Equal addresses are allowed and mean an empty block.
      if (b < a) {
        Fault("block " + Hex(order[i + 1]) + " at " + Hex(b) + " lies below its predecessor at " + Hex(a));
        ok = false;
      }
    }
    // The walk ended at the sentinel, so there is a second entry. D0 starts at ds_, and its block
    // is empty only if the next one starts there too.
    if (W(order[1] + 2) != ds_) Fault("D0's block is not empty");
    if (!ok) return false;
    for (size_t i = 1; i + 1 < order.size(); ++i) {
      uint16_t d2 = order[i];
      // No size is stored: a block at 0x9000 followed by one at 0x9010 has 16 bytes.
      HeapBlock b{d2, W(d2 + 2), static_cast<uint16_t>(W(order[i + 1] + 2) - W(d2 + 2)), W(d2 + 4), B(d2 + 6),
                  B(d2 + 7)};
      blocks.push_back(b);
      // A reference count of 0 is what marks a block as free.
      if (b.count == 0) free_.insert(d2);
      else used_[d2] = b;
    }
    return true;
  }

  void Lists() {
    // Free-block list: exactly the free blocks of the address order; their sizes are the
    // free-byte total.
    std::set<uint16_t> seen;
    uint32_t total = 0;
    // Free blocks are linked through the word at +6, which holds kind and mark in a used block.
    // Membership is tested before that link is followed. When the walk stops early, the free
    // blocks not yet seen are reported below as well.
    for (uint16_t d = W(kFreeBlocks); d; d = W(d + 6)) {
      if (!free_.count(d)) {
        Fault("free-block list holds " + Hex(d) + ", which is no free block of the address order");
        break;
      }
      if (!seen.insert(d).second) { Fault("free-block list runs in a cycle at " + Hex(d)); break; }
      total += static_cast<uint16_t>(W(W(d) + 2) - W(d + 2));
    }
    for (uint16_t d : free_)
      if (!seen.count(d)) Fault("free block " + Hex(d) + " is not on the free-block list");
    if (total != W(kFreeTotal))
      Fault("free-byte total " + std::to_string(W(kFreeTotal)) + " but the free blocks hold " + std::to_string(total));
    // Spare descriptors: slots outside the address order; with it they cover every slot.
    std::set<uint16_t> spare;
    // Spare descriptors are linked through their first word, unlike free blocks.
    for (uint16_t d = W(kSpares); d; d = W(d)) {
      if (!IsSlot(d)) { Fault("spare-descriptor list holds " + Hex(d) + ", which is no descriptor slot"); break; }
      if (in_order_.count(d)) { Fault("spare descriptor " + Hex(d) + " is also in the address order"); break; }
      if (!spare.insert(d).second) { Fault("spare-descriptor list runs in a cycle at " + Hex(d)); break; }
    }
    std::vector<uint16_t> slots = {kD0, kD1, kSentinel};
    for (uint32_t a = 0x8020; a < ds_; a += 8) slots.push_back(static_cast<uint16_t>(a));
    for (uint16_t s : slots)
      if (!in_order_.count(s) && !spare.count(s)) Fault("descriptor " + Hex(s) + " is lost: neither in use nor spare");
  }

  // Records one reference from holder_ to h, which must be set beforehand. Values below 256, 0
  // included, are immediates and count for nothing. A handle held twice by one block counts twice,
  // as the reference count requires.
  void Hold(uint16_t h, const std::string& by) {
    if (h < 256) return;
    if (h < 0x8000) { Fault(by + " holds " + Hex(h) + ", neither an immediate nor a handle"); return; }
    if (!in_order_.count(h) || h == kD0 || h == kSentinel) {
      Fault(by + " holds " + Hex(h) + ", which is no block of the address order");
      return;
    }
    if (free_.count(h)) { Fault(by + " holds the free block " + Hex(h)); return; }
    ++holders_[h];
    held_by_[holder_].push_back(h);
  }

  // Block sizes are even: 7 bytes of content take 8.
  static uint16_t Even(uint32_t n) { return static_cast<uint16_t>((n + 1) & ~1u); }

  // Reads a used block according to its kind, checks its size and passes the handles in it to
  // Hold. Untyped blocks are not read, since nothing says which of their words are handles.
  void Contents(uint16_t d, const HeapBlock& b) {
    std::string what = KindName(b.kind) + " block " + Hex(d);
    holder_ = d;
    switch (b.kind) {
      case 'a': Array(d, b, what); break;
      case 'l': case 'f': case 'd':
        for (uint16_t i = 0; i < b.size / 2; ++i) Hold(W(b.addr + 2 * i), what);
        break;
      case 'k': Stack(d, b, what); break;
      case 't': {
        if (b.size < 4) { Fault(what + " is shorter than a token text header"); break; }
        uint16_t w0 = W(b.addr);
        Hold(w0, what);
        // The count test comes first because used_[w0] would add an empty block to the map that
        // Run is walking through.
        if (w0 >= 0x8000 && used_.count(w0) && used_[w0].kind != 'a')
          Fault(what + " holds " + Hex(w0) + ", which is no array");
        // A text of 5 bytes needs 4 + 5 = 9, rounded up to 10.
        if (b.size != Even(4u + W(b.addr + 2)))
          Fault(what + " has size " + std::to_string(b.size) + " for a text of " + std::to_string(W(b.addr + 2)));
        break;
      }
      case 's': Entry(d, b, what); break;
      case 0: break;
      default: Fault(what + " has an unknown kind"); break;
    }
  }

  // An array has a type word, width and rank bytes, a count word, one word per dimension, then the
  // data. Rank and size are checked before the shape is read.
  void Array(uint16_t d, const HeapBlock& b, const std::string& what) {
    if (b.size < 6) { Fault(what + " is shorter than an array header"); return; }
    uint16_t type = W(b.addr);
    uint8_t width = B(b.addr + 2), rank = B(b.addr + 3);
    uint16_t count = W(b.addr + 4);
    if (type != 'n' && type != 'c') Fault(what + " has type word " + Hex(type));
    if ((type == 'c' && width != 1) || (type == 'n' && width != 0 && width != 2 && width != 6))
      Fault(what + " has element width " + std::to_string(width) + " for its type");
    if (rank > 7) { Fault(what + " has rank " + std::to_string(rank)); return; }
    if (b.size < 6 + 2 * rank) { Fault(what + " is shorter than its shape"); return; }
    // Starting from 1 makes a scalar, which has no dimensions, count one element.
    uint64_t product = 1;
    for (int i = 0; i < rank; ++i) product *= W(b.addr + 6 + 2 * i);
    if (product != count)
      Fault(what + " counts " + std::to_string(count) + " elements but its shape holds " + std::to_string(product));
    if (count > 0x7FFF) Fault(what + " counts " + std::to_string(count) + " elements");
    // Width 0 packs eight elements to a byte: 10 elements take 2 bytes, so as a vector the block
    // has 6 + 2 + 2 = 10.
    uint32_t data = width == 0 ? (count + 7u) / 8 : uint32_t{count} * width;
    if (b.size != Even(6u + 2 * rank + data))
      Fault(what + " has size " + std::to_string(b.size) + " but its header needs " +
            std::to_string(Even(6u + 2 * rank + data)));
    if (b.mark != 0 && b.mark != 'c' && b.mark != 'b') Fault(what + " has value mark " + Hex(b.mark));
    (void)d;
  }

  // A stack header names its current segment, the byte offset of the next free slot and the
  // element count. Word 0 of a segment links to the one before it. Only the current segment is
  // held here; the older ones are counted when Contents reads the word lists that link to them.
  void Stack(uint16_t d, const HeapBlock& b, const std::string& what) {
    if (b.size != 6) { Fault(what + " has size " + std::to_string(b.size) + ", not 6"); return; }
    uint16_t seg = W(b.addr), off = W(b.addr + 2), count = W(b.addr + 4);
    Hold(seg, what);
    if (!used_.count(seg) || used_[seg].kind != 'l') { Fault(what + "'s current segment is no word list"); return; }
    uint16_t size = used_[seg].size;
    if (off < 2 || off > size || (off & 1)) { Fault(what + " has slot offset " + std::to_string(off)); return; }
    // Offset 2 is an empty segment. With segments of 10 bytes, offset 6 means 2 elements here, and
    // each older segment adds its full 4.
    uint32_t total = (off - 2) / 2;
    // Contents reads every word of the segment as a handle, so a leftover above the top would be
    // counted as a reference.
    for (uint16_t a = off; a < size; a += 2)
      if (W(used_[seg].addr + a) != 0) Fault(what + " has a non-zero word above its top");
    std::set<uint16_t> seen{seg};
    for (uint16_t p = W(used_[seg].addr); p; p = W(used_[p].addr)) {
      if (!used_.count(p) || used_[p].kind != 'l') { Fault(what + " links to " + Hex(p) + ", no word list"); return; }
      if (!seen.insert(p).second) { Fault(what + "'s segments run in a cycle"); return; }
      if (used_[p].size != size) Fault(what + " has segments of different sizes");
      total += (used_[p].size - 2) / 2;
    }
    if (total != count)
      Fault(what + " counts " + std::to_string(count) + " elements but its segments hold " + std::to_string(total));
    (void)d;
  }

  // A name entry holds its chain links at +0 and +2, the value at +4, the localisation depth at
  // +6, the outer value at +8, the name's length at +10 and its bytes from +12. The links are not
  // references and are not passed to Hold.
  void Entry(uint16_t d, const HeapBlock& b, const std::string& what) {
    if (b.size < 12) { Fault(what + " is shorter than a name entry"); return; }
    uint16_t len = W(b.addr + 10);
    // A name of 3 bytes needs 12 + 3 = 15, so 16.
    if (len == 0 || b.size != Even(12u + len)) {
      Fault(what + " has size " + std::to_string(b.size) + " for a name of " + std::to_string(len));
      return;
    }
    uint16_t value = W(b.addr + 4), depth = W(b.addr + 6);
    Hold(value, what + " (its value)");
    uint8_t cls = b.mark;
    if (cls == 0 && value != 0 && value < 256) Fault(what + " is an ordinary name holding the immediate " + Hex(value));
    if (value >= 0x8000 && used_.count(value)) {
      uint8_t k = used_[value].kind;
      if (k != 'a' && k != 'f' && k != 'd') Fault(what + " has a value of " + KindName(k));
    }
    if (depth > 0x7FFF) Fault(what + " has localisation depth " + std::to_string(depth));
    // At depth 0 the current value is itself the outermost one, and word +8 is not consulted.
    uint16_t outer = depth ? W(b.addr + 8) : value;
    // One reference for a non-zero outer value and one for a mark other than 0 or 'l': an entry
    // with both must have 2 more than its holders account for.
    extra_[d] = (outer != 0) + (cls != 0 && cls != 'l');
  }

  void Roots() {
    // Reach starts from the handles filed under 0, which no block can have as its handle.
    holder_ = 0;
    for (uint16_t r : kRoots) Hold(W(r), "page-2 word " + Hex(r));
    Hold(W(kSettings), "the saved-settings word 0x8006");
    for (uint16_t h : o_.held) Hold(h, "the caller");
  }

  // Each chain: entries linked both ways, in the bucket of their first byte, ascending;
  // every name entry in exactly one chain.
  void Names() {
    std::set<uint16_t> entries;
    for (auto& [d, b] : used_)
      if (b.kind == 's') entries.insert(d);
    uint16_t nt = W(kNameTable);
    if (nt < 0x8000 || !used_.count(nt)) {
      if (!entries.empty()) Fault("name entries exist but there is no name table");
      return;
    }
    const HeapBlock& t = used_[nt];
    if (t.kind != 0 || t.size != 64) { Fault("the name table " + Hex(nt) + " is not an untyped block of 64 bytes"); return; }
    std::set<uint16_t> seen;
    for (uint16_t i = 0; i < 32; ++i) {
      // The first entry's previous link holds the bucket number, later ones the handle before
      // them. Bucket numbers stay below 32, so prev >= 256 below means there is a predecessor to
      // compare with.
      uint16_t prev = i;
      std::vector<uint8_t> last;
      for (uint16_t e = W(t.addr + 2 * i); e; e = W(used_[e].addr)) {
        if (!entries.count(e)) { Fault("bucket " + std::to_string(i) + " holds " + Hex(e) + ", no name entry"); break; }
        if (!seen.insert(e).second) { Fault("name entry " + Hex(e) + " stands in a chain twice"); break; }
        const HeapBlock& b = used_[e];
        std::vector<uint8_t> name(W(b.addr + 10));
        // Also keeps CopyOut from reading past the block. Entries further down the chain are then
        // reported as being in no chain.
        if (name.empty() || b.size < 12 + name.size()) break;  // Entry() has named the fault
        m_.CopyOut(static_cast<uint16_t>(b.addr + 12), name.data(), name.size());
        if (W(b.addr + 2) != prev) Fault("name entry " + Hex(e) + " has the wrong previous link");
        // The low five bits of the first byte choose the bucket: 'A' (65) and 'a' (97) both give
        // 1.
        if ((name[0] & 31) != i) Fault("name entry " + Hex(e) + " stands in bucket " + std::to_string(i));
        // The comparison is strict and bytewise, so a repeated name is a fault too, and a name
        // sorts before its own extensions.
        if (prev >= 256 && !(last < name)) Fault("name entry " + Hex(e) + " is out of order in its chain");
        last = name;
        prev = e;
      }
    }
    for (uint16_t e : entries)
      if (!seen.count(e)) Fault("name entry " + Hex(e) + " is in no chain");
  }

  // Everything reachable from the roots; a name table reaches the entries of its chains.
  void Reach() {
    std::set<uint16_t> seen;
    std::vector<uint16_t> todo(held_by_[0].begin(), held_by_[0].end());
    while (!todo.empty()) {
      uint16_t h = todo.back();
      todo.pop_back();
      if (!seen.insert(h).second) continue;
      for (uint16_t x : held_by_[h]) todo.push_back(x);
      // The name table is untyped, so Contents recorded no handles for it and its chains are
      // followed here. The limit on n ends a chain that runs in a cycle.
      if (h == W(kNameTable) && used_.count(h) && used_[h].size == 64)
        for (uint16_t i = 0; i < 32; ++i)
          for (uint16_t e = W(used_[h].addr + 2 * i), n = 0; e && used_.count(e) && n < used_.size();
               e = W(used_[e].addr), ++n)
            todo.push_back(e);
    }
    for (auto& [d, b] : used_)
      if (!seen.count(d)) Fault(KindName(b.kind) + " block " + Hex(d) + " is reachable from nothing");
  }

  // Compares the stored count with the references found plus those an entry holds on itself. A
  // block with count 2 but only one holder is reported, as is one with more holders than its
  // count.
  void Counts() {
    for (auto& [d, b] : used_) {
      int want = holders_[d] + (extra_.count(d) ? extra_[d] : 0);
      if (b.count != want)
        Fault(KindName(b.kind) + " block " + Hex(d) + ": reference count " + std::to_string(b.count) + ", holders " +
              std::to_string(want));
    }
  }
};

}  // namespace

std::string CheckHeap(const VmMemory& m) { return CheckHeap(m, HeapCheckOptions{}); }

std::string CheckHeap(const VmMemory& m, const HeapCheckOptions& options) {
  Checker c(m, options);
  return c.Run();
}

// The fault text is discarded, so an empty result can mean a broken control block or address order
// as well as a heap without blocks.
std::vector<HeapBlock> HeapBlocks(const VmMemory& m) {
  HeapCheckOptions o;
  o.counts = false;
  Checker c(m, o);
  c.Run();
  return c.blocks;
}

}  // namespace qult
