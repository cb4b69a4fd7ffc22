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

// The instruction loop, one copy per mode. Each handler ends in its own dispatch
// (fetch one byte, jump through the table), so the branch predictor sees one indirect
// jump per handler.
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

  void* table[256];
  for (int b = 0; b < 256; ++b)
    table[b] = (b & 1) ? &&L_call : b >= 0xF0 ? &&L_zskip : b >= 0xE0 ? &&L_skip : &&L_nop;
#define OP(byte, ident, mnemonic, operand, effect, meaning) table[byte] = &&L_##ident;
#include "vm/opcodes.def"
#undef OP

#define RD(a) Rd(m, static_cast<uint16_t>(a))
#define WR(a, w) Wr(m, static_cast<uint16_t>(a), static_cast<uint16_t>(w))
#define RDS(a) RdEven(m, static_cast<uint16_t>(a))
#define WRS(a, w) WrEven(m, static_cast<uint16_t>(a), static_cast<uint16_t>(w))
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
#define BYTE() (m[ip++ & 0xFFFF])
// The opcode byte of the running instruction, for the handlers shared by many opcodes.
#define OPCODE() (m[(ip - 1) & 0xFFFF])
// The checked loop looks at the stacks the last instruction left before it starts the
// next one.
#define DISPATCH()                                                                    \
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
    }                                                                                 \
    goto* table[m[ip++ & 0xFFFF]];                                                    \
  } while (0)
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

L_call: {
  uint8_t lo = OPCODE();
  uint16_t w = static_cast<uint16_t>(lo | BYTE() << 8);
  RPUSH(ip);
  ip = w >> 1;
  DISPATCH();
}
L_skip:
  ip += RD(ShortSkipEntry(OPCODE()));
  DISPATCH();
L_zskip: {
  uint16_t c = tos;
  DROP();
  if (c == 0) ip += RD(ShortSkipEntry(OPCODE()));
  DISPATCH();
}
L_nop:
  DISPATCH();
L_add:
  BINARY(a + b);
  DISPATCH();
L_and_:
  BINARY(a & b);
  DISPATCH();
L_not_:
  tos = static_cast<uint16_t>(~tos);
  DISPATCH();
L_or_:
  BINARY(a | b);
  DISPATCH();
L_xor_:
  BINARY(a ^ b);
  DISPATCH();
L_dec:
  tos -= 1;
  DISPATCH();
L_dec2:
  tos -= 2;
  DISPATCH();
L_shl1:
  tos = static_cast<uint16_t>(tos << 1);
  DISPATCH();
L_dup:
  PUSH(tos);
  DISPATCH();
L_eq:
  BINARY(a == b);
  DISPATCH();
L_zeq:
  tos = tos == 0;
  DISPATCH();
L_fill: {  // ( byte addr n -- )
  uint16_t n = tos, addr = RDS(sp);
  GUARD(addr, n);
  uint8_t v = static_cast<uint8_t>(RDS(sp + 2));
  sp += 4;
  for (uint16_t i = 0; i < n; ++i) m[static_cast<uint16_t>(addr + i)] = v;
  DROP();
  DISPATCH();
}
L_gt:
  BINARY(static_cast<int16_t>(a) > static_cast<int16_t>(b));
  DISPATCH();
L_zgt:
  tos = static_cast<int16_t>(tos) > 0;
  DISPATCH();
L_sar1:
  tos = static_cast<uint16_t>(static_cast<int16_t>(tos) >> 1);
  DISPATCH();
L_inc:
  tos += 1;
  DISPATCH();
L_inc2:
  tos += 2;
  DISPATCH();
L_land:
  BINARY(a != 0 && b != 0);
  DISPATCH();
L_isbyte:
  tos = tos < 256;
  DISPATCH();
L_fetch:
  tos = RD(tos);
  DISPATCH();
L_cfetch:
  tos = m[tos];
  DISPATCH();
L_lor:
  BINARY(a != 0 || b != 0);
  DISPATCH();
L_lt:
  BINARY(static_cast<int16_t>(a) < static_cast<int16_t>(b));
  DISPATCH();
L_lxor:
  BINARY((a != 0) != (b != 0));
  DISPATCH();
L_zlt:
  tos = tos >> 15;
  DISPATCH();
L_move: {  // ( src dst n -- )
  uint16_t n = tos, dst = RDS(sp), src = RDS(sp + 2);
  GUARD(dst, n);
  sp += 4;
  MoveBytes(m, src, dst, n);
  DROP();
  DISPATCH();
}
L_ne:
  BINARY(a != b);
  DISPATCH();
L_neg:
  tos = static_cast<uint16_t>(-tos);
  DISPATCH();
L_bool_:
  tos = tos != 0;
  DISPATCH();
L_over:
  PUSH(RDS(sp));
  DISPATCH();
L_drop:
  DROP();
  DISPATCH();
L_rot: {  // ( a b c -- b c a )
  uint16_t a = RDS(sp + 2), b = RDS(sp);
  WRS(sp + 2, b);
  WRS(sp, tos);
  tos = a;
  DISPATCH();
}
L_store: {  // ( w addr -- )
  GUARD(tos, 2);
  WR(tos, RDS(sp));
  tos = RDS(sp + 2);
  sp += 4;
  DISPATCH();
}
L_cstore:
  GUARD(tos, 1);
  m[tos] = m[static_cast<uint16_t>(sp)];  // the low byte of w, read through the wrapped pointer
  tos = RDS(sp + 2);
  sp += 4;
  DISPATCH();
L_on:
  GUARD(tos, 2);
  WR(tos, 1);
  DROP();
  DISPATCH();
L_con:
  GUARD(tos, 1);
  m[tos] = 1;
  DROP();
  DISPATCH();
L_off:
  GUARD(tos, 2);
  WR(tos, 0);
  DROP();
  DISPATCH();
L_coff:
  GUARD(tos, 1);
  m[tos] = 0;
  DROP();
  DISPATCH();
L_sub:
  BINARY(a - b);
  DISPATCH();
L_bswap:
  tos = static_cast<uint16_t>(tos << 8 | tos >> 8);
  DISPATCH();
L_swap: {
  uint16_t a = RDS(sp);
  WRS(sp, tos);
  tos = a;
  DISPATCH();
}
L_flipsign:
  tos ^= 0x8000;
  DISPATCH();
L_lit7ffe:
  PUSH(0x7FFE);
  DISPATCH();
L_native: {  // ( x y addr -- r )
  uint16_t addr = tos, y = RDS(sp), x = RDS(sp + 2);
  WRS(sp - 2, tos);  // the stack's memory image is complete while native code runs
  SYNC();
  uint16_t r = native_ ? native_->Run(mem_, x, y, addr, static_cast<uint16_t>(sp - 2)) : 0;
  sp += 4;
  tos = r;
  DISPATCH();
}
L_halt:
  halted = true;
  goto out;
  // Every host call: the top goes out to the stack's memory image, the device reads its
  // arguments there and leaves its result, and the new top comes back.
#define OP(byte, ident, mnemonic, operand, effect, meaning)
#define HOST(byte, ident, mnemonic, effect, device, method, meaning) L_host_##ident:
#include "vm/opcodes.def"
#undef HOST
#undef OP
  {
  uint16_t p = static_cast<uint16_t>(sp - 2);
  WRS(p, tos);
  SYNC();
  uint16_t q = HostCall(OPCODE(), p);
  tos = RD(q);
  sp = static_cast<uint16_t>(q + 2);
  DISPATCH();
}
L_msg: {  // ( n dst -- len )
  uint16_t dst = tos, n = RDS(sp);
  if constexpr (kMode == kChecked) {  // the text's length is known once it is copied
    uint16_t len = CopyMessage(m, n, dst);
    GUARD(dst, len);
  }
  sp += 2;
  tos = CopyMessage(m, n, dst);
  DISPATCH();
}
L_mul: {  // ( a b -- lo hi )
  int32_t p = static_cast<int32_t>(static_cast<int16_t>(RDS(sp))) * static_cast<int16_t>(tos);
  WRS(sp, static_cast<uint32_t>(p));
  tos = static_cast<uint16_t>(static_cast<uint32_t>(p) >> 16);
  DISPATCH();
}
L_divmod: {  // ( a b -- q r )
  uint16_t q, r;
  FlooredDivide(RDS(sp), tos, &q, &r);
  WRS(sp, q);
  tos = r;
  DISPATCH();
}
L_dadd: {  // ( src dst n -- c )
  uint16_t n = tos, dst = RDS(sp), src = RDS(sp + 2);
  GUARD(dst, n);
  sp += 4;
  tos = AddDigits(m, src, dst, n);
  DISPATCH();
}
L_jmp: {
  uint8_t d = BYTE();
  ip += d;
  DISPATCH();
}
L_jnz: {
  uint8_t d = BYTE();
  uint16_t c = tos;
  DROP();
  if (c != 0) ip += d;
  DISPATCH();
}
L_jz: {
  uint8_t d = BYTE();
  uint16_t c = tos;
  DROP();
  if (c == 0) ip += d;
  DISPATCH();
}
L_next: {
  uint8_t d = BYTE();
  uint16_t n = RDS(rp);
  if (n == 0) {
    rp += 2;
  } else {
    WRS(rp, n - 1);
    ip += d - 256;
  }
  DISPATCH();
}
L_tor:
  RPUSH(tos);
  DROP();
  DISPATCH();
L_rdrop:
  rp += 2;
  DISPATCH();
L_ret:
  ip = RDS(rp);
  rp += 2;
  DISPATCH();
L_jmpl: {
  uint16_t d = RD(ip);
  ip += 2 + d;
  DISPATCH();
}
L_lit0:
  PUSH(0);
  DISPATCH();
L_lit1:
  PUSH(1);
  DISPATCH();
L_litw: {
  uint16_t w = RD(ip);
  ip += 2;
  PUSH(w);
  DISPATCH();
}
L_litb:
  PUSH(BYTE());
  DISPATCH();
L_addr1:
  PUSH(kPage1 + BYTE());
  DISPATCH();
L_get1:
  PUSH(RD(kPage1 + BYTE()));
  DISPATCH();
L_cget1:
  PUSH(m[kPage1 + BYTE()]);
  DISPATCH();
L_put1:
  WR(kPage1 + BYTE(), tos);
  DROP();
  DISPATCH();
L_cput1:
  m[kPage1 + BYTE()] = static_cast<uint8_t>(tos);
  DROP();
  DISPATCH();
L_litm1:
  PUSH(0xFFFF);
  DISPATCH();
L_lit2:
  PUSH(2);
  DISPATCH();
L_addr2:
  PUSH(kPage2 + BYTE());
  DISPATCH();
L_case_: {  // n, then n bytes of call words; ( i -- )
  uint8_t n = BYTE();
  uint16_t i = tos;
  if constexpr (kMode == kChecked) {
    if (i >= n / 2) FAULT("case index past its table");
  }
  DROP();
  RPUSH(ip + n);
  ip = RD(ip + 2 * i) >> 1;
  DISPATCH();
}
L_jzk: {
  uint8_t d = BYTE();
  if (tos == 0) ip += d;
  DISPATCH();
}
L_fetch2:
  tos = RD(tos + 2);
  DISPATCH();
L_for_: {
  uint8_t d = BYTE();
  RPUSH(tos);
  DROP();
  ip += d;
  DISPATCH();
}
L_drop2:
  tos = RDS(sp + 2);
  sp += 4;
  DISPATCH();
L_nip:
  sp += 2;
  DISPATCH();
L_dup2: {  // ( a b -- a b a b )
  uint16_t a = RDS(sp);
  sp -= 4;
  WRS(sp + 2, tos);
  WRS(sp, a);
  DISPATCH();
}
L_eqb:
  tos = tos == BYTE();
  DISPATCH();
L_get2:
  PUSH(RD(kPage2 + BYTE()));
  DISPATCH();
L_tuck: {  // ( a b -- b a b )
  uint16_t a = RDS(sp);
  WRS(sp, tos);
  sp -= 2;
  WRS(sp, a);
  DISPATCH();
}
L_dupfetch:
  PUSH(RD(tos));
  DISPATCH();
L_dupput1:
  WR(kPage1 + BYTE(), tos);
  DISPATCH();
L_jnzk: {
  uint8_t d = BYTE();
  if (tos != 0) ip += d;
  DISPATCH();
}
L_dupeqb: {
  uint8_t b = BYTE();
  PUSH(tos == b);
  DISPATCH();
}
L_dupisbyte:
  PUSH(tos < 256);
  DISPATCH();
L_dupcfetch:
  PUSH(m[tos]);
  DISPATCH();
L_dupfetch2:
  PUSH(RD(tos + 2));
  DISPATCH();
L_dup3:
  sp -= 4;
  WRS(sp + 2, tos);
  WRS(sp, tos);
  DISPATCH();
L_lit1jmp: {
  uint8_t d = BYTE();
  PUSH(1);
  ip += d;
  DISPATCH();
}
L_ret0:
  PUSH(0);
  ip = RDS(rp);
  rp += 2;
  DISPATCH();
L_addb:
  tos += BYTE();
  DISPATCH();
L_ret1:
  PUSH(1);
  ip = RDS(rp);
  rp += 2;
  DISPATCH();
L_mrot: {  // ( a b c -- c a b )
  uint16_t a = RDS(sp + 2), b = RDS(sp);
  WRS(sp + 2, tos);
  WRS(sp, a);
  tos = b;
  DISPATCH();
}
L_move6: {  // ( src dst -- )
  uint16_t dst = tos, src = RDS(sp);
  GUARD(dst, 6);
  for (uint16_t i = 0; i < 6; ++i)
    m[static_cast<uint16_t>(dst + i)] = m[static_cast<uint16_t>(src + i)];
  tos = RDS(sp + 2);
  sp += 4;
  DISPATCH();
}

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
#undef FAULT
#undef GUARD
#undef BINARY
}

}  // namespace qult
