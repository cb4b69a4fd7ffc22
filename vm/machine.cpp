#include "vm/machine.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "vm/opcodes.h"
#include "vm/symbol_map.h"

namespace qult {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the machine's words are read with host loads");

// Every address wraps at 64 KB: the word at 0xFFFF is made of the bytes at 0xFFFF and
// 0x0000. Any other word is one unaligned host load or store.
inline uint16_t Rd(const uint8_t* m, uint16_t a) {
  if (__builtin_expect(a == 0xFFFF, 0)) return static_cast<uint16_t>(m[0xFFFF] | m[0] << 8);
  uint16_t w;
  std::memcpy(&w, m + a, 2);
  return w;
}
inline void Wr(uint8_t* m, uint16_t a, uint16_t w) {
  if (__builtin_expect(a == 0xFFFF, 0)) {
    m[0xFFFF] = static_cast<uint8_t>(w);
    m[0] = static_cast<uint8_t>(w >> 8);
    return;
  }
  std::memcpy(m + a, &w, 2);
}
// The stack pointers only ever move by two from their even starts, so a stack word
// never straddles the end of memory and needs no wrap test.
inline uint16_t RdEven(const uint8_t* m, uint16_t a) {
  uint16_t w;
  std::memcpy(&w, m + a, 2);
  return w;
}
inline void WrEven(uint8_t* m, uint16_t a, uint16_t w) { std::memcpy(m + a, &w, 2); }

constexpr uint16_t kPage1 = 0x0100;
// The room of both stacks: the return stack's lowest word up to the data stack's start.
constexpr uint16_t kStackRoomStart = 0x6E7C;
constexpr uint16_t kStackRoomEnd = 0x7A00;
// How far before a byte the fast loop's decoding of an address may read it: a call's
// word, or the `ret` after an instruction of up to three bytes.
constexpr uint16_t kDecodeReach = 3;
constexpr uint16_t kPage2 = 0x0200;

// msg: the message table is a run of zero-terminated texts ended by 0xFF where a text
// would begin. A number past the end gives the empty text; no walk goes further than
// once round the memory.
uint16_t CopyMessage(uint8_t* m, uint16_t n, uint16_t dst) {
  uint16_t a = kMessageTable;
  uint32_t walked = 0;
  for (uint16_t i = 0; i < n; ++i) {
    if (m[a] == 0xFF) return 0;
    while (m[a] != 0) {
      a = static_cast<uint16_t>(a + 1);
      if (++walked > 0xFFFF) return 0;
    }
    a = static_cast<uint16_t>(a + 1);
  }
  if (m[a] == 0xFF) return 0;
  uint16_t len = 0;
  while (m[static_cast<uint16_t>(a + len)] != 0 && len < 0xFFFF) {
    m[static_cast<uint16_t>(dst + len)] = m[static_cast<uint16_t>(a + len)];
    ++len;
  }
  return len;
}

// dadd: add n decimal digits at src into dst, last digit first; returns the carry.
uint16_t AddDigits(uint8_t* m, uint16_t src, uint16_t dst, uint16_t n) {
  unsigned carry = 0;
  for (uint16_t i = n; i-- > 0;) {
    uint16_t d = static_cast<uint16_t>(dst + i);
    unsigned s = m[static_cast<uint16_t>(src + i)] + m[d] + carry;
    carry = s >= 10;
    m[d] = static_cast<uint8_t>(carry ? s - 10 : s);
  }
  return static_cast<uint16_t>(carry);
}

// move: downward when src < dst (unsigned), else upward, so overlapping ranges copy
// as if through a buffer.
void MoveBytes(uint8_t* m, uint16_t src, uint16_t dst, uint16_t n) {
  if (src < dst) {
    for (uint16_t i = n; i-- > 0;)
      m[static_cast<uint16_t>(dst + i)] = m[static_cast<uint16_t>(src + i)];
  } else {
    for (uint16_t i = 0; i < n; ++i)
      m[static_cast<uint16_t>(dst + i)] = m[static_cast<uint16_t>(src + i)];
  }
}

// divmod: floored quotient and remainder. The image never divides by 0 or -32768 by -1;
// they still give defined words: a / 0 is q = 0, r = a; -32768 / -1 is q = -32768, r = 0.
void FlooredDivide(uint16_t a, uint16_t b, uint16_t* q, uint16_t* r) {
  int32_t x = static_cast<int16_t>(a), y = static_cast<int16_t>(b);
  if (y == 0) {
    *q = 0;
    *r = a;
    return;
  }
  int32_t qq = x / y, rr = x % y;
  if (rr != 0 && ((rr < 0) != (y < 0))) {
    --qq;
    rr += y;
  }
  *q = static_cast<uint16_t>(qq);
  *r = static_cast<uint16_t>(rr);
}

// The number of words before (args) or after "--" in a stack effect "( a b -- c )".
constexpr int EffectWords(const char* effect, bool args) {
  int n = 0;
  bool after = false, in_word = false;
  for (const char* c = effect; *c; ++c) {
    if (c[0] == '-' && c[1] == '-') {
      after = true;
      ++c;
      continue;
    }
    bool word = *c != ' ' && *c != '(' && *c != ')';
    if (word && !in_word && after != args) ++n;
    in_word = word;
  }
  return n;
}

// A device method's arguments read from the stack's memory image: argument i of kArgs
// (the deepest first) at p + 2 (kArgs - 1 - i), after the memory when the method takes it.
template <class... P>
struct TakesMemory : std::false_type {};
template <class M, class... P>
struct TakesMemory<M, P...> : std::is_same<std::remove_cvref_t<M>, VmMemory> {};

template <int kArgs, class D, class R, class... P>
R Invoke(D& device, R (D::*method)(P...), VmMemory& m, uint16_t p) {
  auto arg = [&](size_t i) { return m.Word(static_cast<uint16_t>(p + 2 * (kArgs - 1 - static_cast<int>(i)))); };
  return [&]<size_t... I>(std::index_sequence<I...>) -> R {
    if constexpr (TakesMemory<P...>::value) {
      static_assert(sizeof...(P) == kArgs + 1, "the method's arguments differ from its row's effect");
      return (device.*method)(m, arg(I)...);
    } else {
      static_assert(sizeof...(P) == kArgs, "the method's arguments differ from its row's effect");
      return (device.*method)(arg(I)...);
    }
  }(std::make_index_sequence<kArgs>());
}

// One host call: kArgs words in, kResults words out. The result, if the method has one,
// becomes the deepest of the words out; the address of the new top is returned.
template <int kArgs, int kResults, class D, class B, class R, class... P>
uint16_t CallDevice(D& device, R (B::*method)(P...), VmMemory& m, uint16_t p) {
  static_assert(std::is_void_v<R> || kResults >= 1, "a result needs a word after --");
  uint16_t q = static_cast<uint16_t>(p + 2 * (kArgs - kResults));
  if constexpr (std::is_void_v<R>) {
    Invoke<kArgs>(static_cast<B&>(device), method, m, p);
  } else {
    uint16_t r = Invoke<kArgs>(static_cast<B&>(device), method, m, p);
    m.SetWord(static_cast<uint16_t>(q + 2 * (kResults - 1)), r);
  }
  return q;
}

// Whether a device method may write into the machine's memory: it takes it, not const.
template <class M>
struct WritesMemory;
template <class R, class B, class... P>
struct WritesMemory<R (B::*)(P...)>
    : std::bool_constant<(std::is_same_v<P, VmMemory&> || ...)> {};

}  // namespace

Machine::Machine(VmMemory& mem, Console& console, Services& services, NativeCode* native)
    : mem_(mem), console_(console), services_(services), native_(native) {}

void Machine::Push(uint16_t w) {
  sp = static_cast<uint16_t>(sp - 2);
  mem_.SetWord(sp, tos);
  tos = w;
}

uint16_t Machine::Pop() {
  uint16_t w = tos;
  tos = mem_.Word(sp);
  sp = static_cast<uint16_t>(sp + 2);
  return w;
}

int Machine::Depth() const { return (static_cast<int>(kDataStackStart) - sp) / 2; }

std::vector<uint16_t> Machine::DataStack() const {
  std::vector<uint16_t> out;
  int d = Depth();
  if (d <= 0) return out;
  out.reserve(static_cast<size_t>(d));
  for (int i = d - 2; i >= 0; --i) out.push_back(mem_.Word(static_cast<uint16_t>(sp + 2 * i)));
  out.push_back(tos);
  return out;
}

void Machine::RunMachine(uint16_t mode_offset) {
  for (uint16_t i = 0; i < 12; ++i)
    mem_[static_cast<uint16_t>(kModeNameSlot + i)] =
        mem_[static_cast<uint16_t>(kModeNames + mode_offset + i)];
  sp = kDataStackStart;
  rp = kReturnStackStart;
  ip = mem_.Word(kStartWord);
  Run();
}

void Machine::Run() {
  if (checked_) {
    Loop<kChecked>(UINT64_MAX, nullptr);
    return;
  }
  Loop<kFast>(0, nullptr);
}

bool Machine::RunCounted(uint64_t budget, const std::function<void(const Machine&)>& trace) {
  if (trace) return Loop<kTraced>(budget, &trace);
  if (checked_) return Loop<kChecked>(budget, nullptr);
  return Loop<kCounted>(budget, nullptr);
}

void Machine::SetChecked(const SymbolMap* map, const MachineLimits& limits) {
  checked_ = true;
  map_ = map;
  limits_ = limits;
  code_.assign(0x10000, 0);
  if (map) {
    for (const Symbol& s : map->symbols())
      if (s.kind == "code")
        for (uint32_t i = 0; i < s.size; ++i) code_[static_cast<uint16_t>(s.addr + i)] = 1;
  } else {
    for (uint32_t a = limits.code_low; a < limits.code_end; ++a) code_[a] = 1;
  }
}

void Machine::Fault(const char* what, uint16_t at) const {
  char where[160];
  const Symbol* s = map_ ? map_->Containing(at) : nullptr;
  if (s)
    std::snprintf(where, sizeof where, "%s+0x%X (0x%04X)", s->name.c_str(), at - s->addr, at);
  else
    std::snprintf(where, sizeof where, "0x%04X", at);
  std::string text = std::string("checked machine: ") + what + " in " + where;
  // The return addresses on the return stack that lie in routines of the map: the
  // callers, innermost first (a loop count that looks like one is listed too).
  int shown = 0;
  for (uint32_t a = rp; map_ && a + 1 < kReturnStackStart && a >= 0x6000 && shown < 6; a += 2) {
    uint16_t back = mem_.Word(static_cast<uint16_t>(a));
    const Symbol* c = map_->Containing(back);
    if (!c || c->kind != "code") continue;
    char from[120];
    std::snprintf(from, sizeof from, "%s %s+0x%X", shown ? "," : ", called from", c->name.c_str(),
                  back - c->addr);
    text += from;
    ++shown;
  }
  throw MachineFault(text, at);
}

uint16_t Machine::HostCall(uint8_t op, uint16_t p) {
  switch (static_cast<Op>(op)) {
#define OP(byte, ident, mnemonic, operand, effect, meaning)
#define HOST(byte, ident, mnemonic, effect, device, method, meaning)                           \
  case Op::host_##ident:                                                                      \
    return CallDevice<EffectWords(effect, true), EffectWords(effect, false)>(                 \
        device##_, &std::remove_reference_t<decltype(device##_)>::method, mem_, p);
#include "vm/opcodes.def"
#undef HOST
#undef OP
    default:
      return p;
  }
}

// The instruction loop, one copy per mode. Each handler ends in its own dispatch, so
// the branch predictor sees one indirect jump per handler.
//
// The counting, tracing and checked loops fetch each opcode byte and jump through a
// 256-entry table. The fast loop runs threaded code instead: a handler address for every
// memory address (decoded_), made from the memory's bytes when the loop starts and kept
// up to date by every write the image makes, so that a dispatch is one load and one
// jump. A call is decoded as a superinstruction that also runs the first instruction of
// the routine it calls (checked against that byte when it runs, so a routine whose first
// byte changed is simply called): the dispatch into a routine, which no predictor can
// tell from the call's own, is the one saved.
template <Machine::Mode kMode>
bool Machine::Loop(uint64_t budget, const std::function<void(const Machine&)>* trace) {
  uint8_t* const m = mem_.bytes.data();
  // ip, sp and rp live in 32-bit registers and are cut to 16 bits where they address
  // memory, so no handler spends an instruction on wrapping them (with 16-bit locals
  // GCC also merges all the dispatch jumps into one, which costs about half the
  // speed). The stack pointers are even (an odd value set from outside is rounded
  // down).
  uint32_t ip = this->ip, sp = this->sp & 0xFFFEu, rp = this->rp & 0xFFFEu;
  uint16_t tos = this->tos;
  uint64_t left = budget;
  bool halted = false;
  // The checked loop: the address of the running instruction, for the messages, and
  // the limits it holds the image to.
  [[maybe_unused]] uint32_t cur = ip;
  [[maybe_unused]] const uint32_t data_low = limits_.data_low, return_low = limits_.return_low;
  [[maybe_unused]] const uint8_t* const code = code_.data();

  // The handler of each opcode byte, and the call superinstruction for a routine that
  // starts with it.
  void* table[256];
  void* calls[256];
  for (int b = 0; b < 256; ++b) {
    table[b] = (b & 1) ? &&L_call : b >= 0xF0 ? &&L_zskip : b >= 0xE0 ? &&L_skip : &&L_nop;
    calls[b] = (b & 1) ? &&C_call : b >= 0xF0 ? &&C_zskip : b >= 0xE0 ? &&C_skip : &&C_nop;
  }
#define OP(byte, ident, mnemonic, operand, effect, meaning) \
  table[byte] = &&L_##ident;                                \
  calls[byte] = &&C_##ident;
#define HOST(byte, ident, mnemonic, effect, device, method, meaning) \
  table[byte] = &&L_host_##ident;                                    \
  calls[byte] = &&C_host_call;
#include "vm/opcodes.def"
#undef HOST
#undef OP
  // The superinstructions of an instruction and the `ret` after it, for the instructions
  // that always go on with the next one; and every instruction's length.
  void* rets[256] = {};
  uint8_t length[256];
  for (int b = 0; b < 256; ++b) length[b] = static_cast<uint8_t>(1 + OperandBytes(OpByByte(static_cast<uint8_t>(b)).operand));
#define OP(byte, ident, mnemonic, operand, effect, meaning)                            \
  if (Operand::operand == Operand::NONE || Operand::operand == Operand::U8B ||          \
      Operand::operand == Operand::U16W)                                                \
    rets[byte] = &&R_##ident;
#define HOST(byte, ident, mnemonic, effect, device, method, meaning) rets[byte] = &&R_host_call;
#include "vm/opcodes.def"
#undef HOST
#undef OP
  for (Op o : {Op::ret, Op::ret0, Op::ret1, Op::halt}) rets[static_cast<uint8_t>(o)] = nullptr;

  // The host calls that may write into memory anywhere (the others write only their
  // result, into the stack's memory image).
  bool host_writes[256] = {};
#define OP(byte, ident, mnemonic, operand, effect, meaning)
#define HOST(byte, ident, mnemonic, effect, device, method, meaning) \
  host_writes[byte] =                                                \
      WritesMemory<decltype(&std::remove_reference_t<decltype(device##_)>::method)>::value;
#include "vm/opcodes.def"
#undef HOST
#undef OP

  // The fast loop's threaded code. The stacks' room, 0x6E7C-0x79FF (and the bytes below
  // whose decoding may read into it), is left to the byte dispatch of L_bytewise, so
  // that the pushes and pops there, the commonest writes of all, need not follow: no
  // image runs code there.
  void* const bytewise = &&L_bytewise;
  [[maybe_unused]] void* const host_block = &&L_host_call;  // reached through L_host_*
  // (never decoded: a call, a skip and a conditional skip do not go on with the next byte)
  [[maybe_unused]] void* const not_before_ret[] = {&&R_call, &&R_skip, &&R_zskip};
  auto decode = [&](uint16_t a) -> void* {
    if (static_cast<uint16_t>(a - (kStackRoomStart - kDecodeReach)) < kStackRoomEnd - (kStackRoomStart - kDecodeReach))
      return bytewise;
    uint8_t b = m[a];
    if (b & 1) return calls[m[Rd(m, a) >> 1]];
    if (rets[b] && m[static_cast<uint16_t>(a + length[b])] == static_cast<uint8_t>(Op::ret)) return rets[b];
    return table[b];
  };
  // Addresses are decoded when they are first run (L_decode). A page holding an address
  // that has been decoded is marked; a write into such a page sends the bytes it changed
  // back to L_decode, a write elsewhere costs one test. Every run starts afresh, since the
  // memory may have been changed from outside between runs.
  void* const undecoded = &&L_decode;
  void** decoded = nullptr;
  [[maybe_unused]] uint8_t* decoded_pages = nullptr;
  if constexpr (kMode == kFast) {
    decoded_.resize(0x10000);
    decoded_pages_.resize(256);
    decoded = decoded_.data();
    decoded_pages = decoded_pages_.data();
    for (uint32_t a = 0; a < 0x10000; ++a) decoded[a] = undecoded;
    for (int page = 0; page < 256; ++page) decoded_pages[page] = 0;
  }
  // Bytes [a, a + n) (wrapping) to be decoded again when they next run.
  [[maybe_unused]] auto undecode = [&](uint16_t a, uint32_t n) {
    while (n != 0) {
      uint32_t in_page = std::min<uint32_t>(n, 256u - (a & 0xFFu));
      if (decoded_pages[a >> 8])
        for (uint32_t i = 0; i < in_page; ++i) decoded[static_cast<uint16_t>(a + i)] = undecoded;
      a = static_cast<uint16_t>(a + in_page);
      n -= in_page;
    }
  };
#define RD(a) Rd(m, static_cast<uint16_t>(a))
#define WR(a, w) Wr(m, static_cast<uint16_t>(a), static_cast<uint16_t>(w))
#define RDS(a) RdEven(m, static_cast<uint16_t>(a))
// A stack write outside the stacks' room re-decodes the bytes it changed.
#define WRS(a, w)                                                                       \
  do {                                                                                  \
    uint16_t at_ = static_cast<uint16_t>(a);                                            \
    WrEven(m, at_, static_cast<uint16_t>(w));                                           \
    if constexpr (kMode == kFast) {                                                     \
      if (__builtin_expect(static_cast<uint16_t>(at_ - kStackRoomStart) >               \
                               kStackRoomEnd - 2 - kStackRoomStart, 0))                 \
        WROTE(at_, 2);                                                                  \
    }                                                                                   \
  } while (0)
// Bytes [a, a + n) were written: the fast loop decodes them again, and the bytes before
// them whose decoding read them (a call's word, an instruction's `ret`). n = 0 changes
// nothing.
#define WROTE(a, n)                                                                    \
  do {                                                                                 \
    if constexpr (kMode == kFast) {                                                    \
      uint16_t n_ = static_cast<uint16_t>(n), first_ = static_cast<uint16_t>((a) - kDecodeReach); \
      if (n_ != 0 && (decoded_pages[first_ >> 8] | (n_ > 200)))                         \
        undecode(first_, n_ + kDecodeReach);                                           \
    }                                                                                  \
  } while (0)
// After a host call or native code, which may have written anywhere.
#define WROTE_ANYWHERE()                                                     \
  do {                                                                       \
    if constexpr (kMode == kFast) undecode(0, 0x10000);                      \
  } while (0)
#define SYNC()                                                              \
  (this->ip = static_cast<uint16_t>(ip), this->sp = static_cast<uint16_t>(sp), \
   this->rp = static_cast<uint16_t>(rp), this->tos = tos)
#define PUSH(x)        \
  do {                 \
    uint16_t x_ = (x); \
    sp -= 2;           \
    WRS(sp, tos);      \
    tos = x_;          \
  } while (0)
#define DROP()     \
  do {             \
    tos = RDS(sp); \
    sp += 2;       \
  } while (0)
#define RPUSH(w)    \
  do {              \
    rp -= 2;        \
    WRS(rp, (w));   \
  } while (0)
// Pop the return address into ip.
#define POP_IP()     \
  do {               \
    ip = RDS(rp);    \
    rp += 2;         \
  } while (0)
// Pop the return address into ip and go on there.
#define RETURN()     \
  do {               \
    POP_IP();        \
    DISPATCH();      \
  } while (0)
#define BYTE() (m[ip++ & 0xFFFF])
// The opcode byte of the running instruction, for the handlers shared by many opcodes.
#define OPCODE() (m[(ip - 1) & 0xFFFF])
// The checked loop looks at the stacks the last instruction left before it starts the
// next one.
#define DISPATCH_NEXT()                                                               \
  do {                                                                                \
    if constexpr (kMode != kFast) {                                                   \
      if (left == 0) goto out;                                                        \
      --left;                                                                         \
      if constexpr (kMode == kTraced) {                                               \
        SYNC();                                                                       \
        (*trace)(*this);                                                              \
        this->executed += 1;                                                          \
      }                                                                               \
      if constexpr (kMode == kChecked) {                                              \
        if (sp > kDataStackStart) FAULT("data stack underflow");                     \
        if (sp < data_low) FAULT("data stack overflow");                              \
        if (rp > kReturnStackStart) FAULT("return stack underflow");                 \
        if (rp < return_low) FAULT("return stack overflow");                          \
        cur = ip;                                                                     \
      }                                                                               \
      goto* table[m[ip++ & 0xFFFF]];                                                  \
    } else {                                                                          \
      goto* decoded[ip++ & 0xFFFF];                                                   \
    }                                                                                 \
  } while (0)
#define DISPATCH() DISPATCH_NEXT()
#define FAULT(what)                                                 \
  do {                                                              \
    SYNC();                                                         \
    if constexpr (kMode == kCounted || kMode == kChecked)           \
      this->executed += budget - left;                              \
    Fault(what, static_cast<uint16_t>(cur));                        \
  } while (0)
// Bytes [a, a + n) about to be written (wrapping at 64 KB): in the checked loop none may
// be code.
#define GUARD(a, n)                                                          \
  do {                                                                       \
    if constexpr (kMode == kChecked) {                                       \
      uint16_t a_ = static_cast<uint16_t>(a), n_ = static_cast<uint16_t>(n); \
      for (uint16_t i_ = 0; i_ < n_; ++i_)                                   \
        if (code[static_cast<uint16_t>(a_ + i_)]) FAULT("write into the code"); \
    }                                                                        \
  } while (0)
// ( a b -- expr ): b is the top, a the word below it.
#define BINARY(expr)                   \
  do {                                 \
    uint16_t a = RDS(sp), b = tos;     \
    sp += 2;                           \
    tos = static_cast<uint16_t>(expr); \
    (void)a;                           \
    (void)b;                           \
  } while (0)

  DISPATCH();

  // The fast loop's stand-in for the threaded code in the stacks' room.
L_bytewise:
  goto* table[m[(ip - 1) & 0xFFFF]];
  // An address run for the first time since it was written.
L_decode: {
  uint16_t a = static_cast<uint16_t>(ip - 1);
  if constexpr (kMode == kFast) {
    decoded_pages[a >> 8] = 1;
    decoded_pages[((a >> 8) - 1) & 0xFF] = 1;  // a write may start in the page before
    decoded[a] = decode(a);
    goto* decoded[a];
  }
  goto* table[m[a]];
}

  // The instructions.
#define HANDLER(name) L_##name:
#define HOST_LABEL(name) L_##name:
#include "vm/machine_handlers.inc"
#undef HOST_LABEL
#undef HANDLER

  // The call superinstructions: the call, then (while the routine still starts with the
  // instruction it was decoded for) that instruction, with ip past its opcode byte.
#define HANDLER(name)                                                  \
  C_##name : {                                                         \
    uint8_t lo_ = OPCODE();                                            \
    uint16_t w_ = static_cast<uint16_t>(lo_ | BYTE() << 8);            \
    RPUSH(ip);                                                         \
    ip = w_ >> 1;                                                      \
    if (calls[m[ip]] != &&C_##name) DISPATCH();                        \
    ++ip;                                                              \
  }
#define HOST_LABEL(name)
#include "vm/machine_handlers.inc"
#undef HOST_LABEL
#undef HANDLER

  // The return superinstructions: an instruction, then the `ret` that follows it (only
  // those of the instructions that always go on with the next one are ever decoded).
#define HANDLER(name) R_##name:
#define HOST_LABEL(name)
#undef DISPATCH
#define DISPATCH()   \
  do {               \
    POP_IP();        \
    DISPATCH_NEXT(); \
  } while (0)
#include "vm/machine_handlers.inc"
#undef DISPATCH
#define DISPATCH() DISPATCH_NEXT()
#undef HOST_LABEL
#undef HANDLER

out:
  SYNC();
  if constexpr (kMode == kCounted || kMode == kChecked)
    this->executed += budget - left;  // traced: counted above
  return halted;

#undef RD
#undef WR
#undef RDS
#undef WRS
#undef SYNC
#undef PUSH
#undef DROP
#undef RPUSH
#undef BYTE
#undef OPCODE
#undef DISPATCH
#undef DISPATCH_NEXT
#undef FAULT
#undef GUARD
#undef WROTE
#undef WROTE_ANYWHERE
#undef RETURN
#undef POP_IP
#undef BINARY
}

}  // namespace qult
