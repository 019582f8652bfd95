/*
 * Keeps a stabilizer tableau in qubit-major bit vectors and updates it gate by gate, word-parallel
 * over all 2n rows. The public gate methods and apply_gate check indices first, then pass a
 * GateKind to run. run picks a per-word loop (one_qubit, sign_only or two_qubit) and a bit rule
 * such as h_bits or cx_bits; composite gates chain those rules inside one pass over the rows.
 * pauli_expval reads the columns to find which rows anticommute with a Pauli string, sample hands
 * the read-only column view to the sampler, and to_raw transposes the same storage into the row
 * view.
 */
#include "stab/tableau.hpp"

#include <algorithm>
#include <utility>

#include "core/error.hpp"
#include "core/format.hpp"
#include "core/rng.hpp"
#include "stab/row_product.hpp"
#include "stab/sampler.hpp"

namespace zl::stab {

// Defined here and only forward-declared in the header, so the kinds stay internal to the dispatch
// in run; kNone stands for every entry whose update is empty.
enum class GateKind : uint8_t { kH, kS, kX, kY, kZ, kSX, kSdg, kSXdg, kCX, kCZ, kCY, kSwap, kNone };

namespace {

using u64 = uint64_t;

// One row of the name table; arity 0 marks a no-op whose qubit list apply_gate never reads.
struct NamedGate {
  std::string_view name;
  GateKind kind;
  unsigned arity;
};

// Several names may share a kind, as CX and CNOT do; lookup is exact and case-sensitive, so "cx"
// or "H " match nothing.
constexpr NamedGate kGates[] = {
    {"H", GateKind::kH, 1},        {"S", GateKind::kS, 1},         {"X", GateKind::kX, 1},
    {"Y", GateKind::kY, 1},        {"Z", GateKind::kZ, 1},         {"SX", GateKind::kSX, 1},
    {"SDG", GateKind::kSdg, 1},    {"SXDG", GateKind::kSXdg, 1},   {"CX", GateKind::kCX, 2},
    {"CNOT", GateKind::kCX, 2},    {"CZ", GateKind::kCZ, 2},       {"CY", GateKind::kCY, 2},
    {"SWAP", GateKind::kSwap, 2},  {"ID", GateKind::kNone, 0},     {"RESET", GateKind::kNone, 0},
    {"BARRIER", GateKind::kNone, 0}, {"MEASURE", GateKind::kNone, 0},
};

// Linear scan over the table; nullptr for an unknown name, which apply_gate turns into a
// ValueError.
const NamedGate* find_gate(std::string_view name) {
  for (const auto& g : kGates)
    if (g.name == name) return &g;
  return nullptr;
}

// Updates of one word (64 rows) held in registers; composite gates chain
// them so every gate is a single pass over the rows.
inline void h_bits(u64& x, u64& z, u64& r) {
  // Hadamard rule on 64 rows at once: the sign flips where the row has Y on this qubit (x and z
  // both set), then X and Z trade places; the sign must be read before the swap.
  r ^= x & z;
  std::swap(x, z);
}
inline void s_bits(u64& x, u64& z, u64& r) {
  // S rule: the sign flips on Y and X turns into Y (z ^= x); the sign uses z before it changes.
  r ^= x & z;
  z ^= x;
}
inline void sdg_bits(u64& x, u64& z, u64& r) {
  // S applied three times equals S†, so no separate rule is kept.
  s_bits(x, z, r);
  s_bits(x, z, r);
  s_bits(x, z, r);
}
inline void cx_bits(u64& xa, u64& za, u64& xb, u64& zb, u64& r) {
  // CX with a as control and b as target: the sign flips where xa·zb·(xb ⊕ za ⊕ 1) is 1, read
  // before xb and za change. Example: the row X_a Z_b (xa = zb = 1, xb = za = 0) gets a flip, and
  // CX does map it to -Y_a Y_b.
  r ^= xa & zb & ~(xb ^ za);
  xb ^= xa;
  za ^= zb;
}

template <typename F>
void one_qubit(u64* __restrict x, u64* __restrict z, u64* __restrict r, size_t words, F f) {
  // Each word is loaded into locals so the rule works in registers, then all three are stored
  // back; __restrict promises the x, z and sign vectors do not overlap, which holds because they
  // are separate ranges of data_.
  for (size_t k = 0; k < words; ++k) {
    u64 a = x[k], b = z[k], c = r[k];
    f(a, b, c);
    x[k] = a;
    z[k] = b;
    r[k] = c;
  }
}

// Pauli gates only flip signs.
template <typename F>
void sign_only(const u64* __restrict x, const u64* __restrict z, u64* __restrict r, size_t words, F f) {
  // A Pauli gate leaves X and Z bits alone and only negates the rows that anticommute with it; f
  // returns that word of rows.
  for (size_t k = 0; k < words; ++k) r[k] ^= f(x[k], z[k]);
}

// __restrict on five vectors needs a != b; check_pair enforces this before every two-qubit run in
// this file, since with a == b the two qubits' vectors would be the same memory.
template <typename F>
void two_qubit(u64* __restrict xa, u64* __restrict za, u64* __restrict xb, u64* __restrict zb,
               u64* __restrict r, size_t words, F f) {
  for (size_t k = 0; k < words; ++k) {
    u64 a = xa[k], b = za[k], c = xb[k], d = zb[k], e = r[k];
    f(a, b, c, d, e);
    xa[k] = a;
    za[k] = b;
    xb[k] = c;
    zb[k] = d;
    r[k] = e;
  }
}

}  // namespace

StabilizerTableau::StabilizerTableau(uint64_t n) {
  // Checked on the 64-bit value before narrowing, so a count such as 2^64-1 is rejected rather
  // than truncated.
  if (n > kMaxQubits) core::fatal("Tableau supports n ≤ 1024");
  n_ = static_cast<size_t>(n);
  // One bit per row, 2n rows per vector: n = 32 gives 64 rows in 1 word, n = 33 gives 66 rows in 2
  // words, and n = 0 gives 0 words and an empty buffer.
  words_ = (2 * n_ + 63) / 64;
  // n ≤ 1024 bounds the buffer to 2049 × 32 words.
  data_ = core::AlignedBuffer<uint64_t>((2 * n_ + 1) * words_);
  // Zeroing also keeps the bits past row 2n-1 at 0, which readers of ColumnView count on.
  std::fill(data_.begin(), data_.end(), 0);
  // Identity tableau: destabilizer row i is X_i and stabilizer row n+i is Z_i, all signs +. For n
  // = 2 this sets bits 0 and 1 of the X vectors and bits 2 and 3 of the Z vectors.
  for (size_t i = 0; i < n_; ++i) {
    x_col(i)[i / 64] |= u64{1} << (i % 64);
    z_col(i)[(n_ + i) / 64] |= u64{1} << ((n_ + i) % 64);
  }
}

StabilizerTableau::StabilizerTableau(const StabilizerTableau& other)
    : n_(other.n_), words_(other.words_), data_(other.data_.size()) {
  // A buffer of its own with every word copied, so the copy shares no storage with other.
  std::copy(other.data_.begin(), other.data_.end(), data_.begin());
}

StabilizerTableau& StabilizerTableau::operator=(const StabilizerTableau& other) {
  // The full copy is built first and then moved in, so if building it throws, *this is left as it
  // was.
  if (this != &other) *this = StabilizerTableau(other);
  return *this;
}

StabilizerTableau::StabilizerTableau(StabilizerTableau&& other) noexcept
    : n_(std::exchange(other.n_, 0)), words_(std::exchange(other.words_, 0)), data_(std::move(other.data_)) {}

StabilizerTableau& StabilizerTableau::operator=(StabilizerTableau&& other) noexcept {
  n_ = std::exchange(other.n_, 0);
  words_ = std::exchange(other.words_, 0);
  data_ = std::move(other.data_);
  return *this;
}

StabilizerTableau StabilizerTableau::from_gate_list(uint64_t n, const std::vector<GateListEntry>& gates) {
  StabilizerTableau t(n);
  // Gates run in list order; the first that throws propagates and t is discarded, so no partly
  // built tableau escapes.
  for (const auto& [name, qubits] : gates) t.apply_gate(name, qubits);
  return t;
}

std::string StabilizerTableau::repr() const { return core::fmt("StabilizerTableau(n={})", n_); }

void StabilizerTableau::check_qubit(uint64_t q) const {
  // For n = 0 every index fails this check.
  if (q >= n_) throw core::ValueError(core::fmt("Qubit {} out of range (tableau has {} qubits)", q, n_));
}

void StabilizerTableau::check_pair(uint64_t a, uint64_t b, std::string_view gate) const {
  check_qubit(a);
  check_qubit(b);
  // Both indices are range-checked before the duplicate test, so an out-of-range qubit is the
  // error reported first.
  if (a == b) throw core::ValueError(core::fmt("Duplicate qubit index {} in gate {}", a, gate));
}

// Indices must already be checked; one-qubit kinds ignore b.
void StabilizerTableau::run(GateKind kind, size_t a, size_t b) {
  const size_t w = words_;
  u64* r = sign_col();
  switch (kind) {
    case GateKind::kH:
      return one_qubit(x_col(a), z_col(a), r, w, h_bits);
    case GateKind::kS:
      return one_qubit(x_col(a), z_col(a), r, w, s_bits);
    case GateKind::kSdg:
      return one_qubit(x_col(a), z_col(a), r, w, sdg_bits);
    case GateKind::kSX:
      // SX is applied as H, S, H on each word.
      return one_qubit(x_col(a), z_col(a), r, w, [](u64& x, u64& z, u64& s) {
        h_bits(x, z, s);
        s_bits(x, z, s);
        h_bits(x, z, s);
      });
    case GateKind::kSXdg:
      // SX† is applied as H, S†, H.
      return one_qubit(x_col(a), z_col(a), r, w, [](u64& x, u64& z, u64& s) {
        h_bits(x, z, s);
        sdg_bits(x, z, s);
        h_bits(x, z, s);
      });
    case GateKind::kX:
      // X negates rows with a Z component on this qubit (Z or Y), Y those with exactly one of X
      // and Z, Z those with an X component.
      return sign_only(x_col(a), z_col(a), r, w, [](u64, u64 z) { return z; });
    case GateKind::kY:
      return sign_only(x_col(a), z_col(a), r, w, [](u64 x, u64 z) { return x ^ z; });
    case GateKind::kZ:
      return sign_only(x_col(a), z_col(a), r, w, [](u64 x, u64) { return x; });
    case GateKind::kCX:
      return two_qubit(x_col(a), z_col(a), x_col(b), z_col(b), r, w, cx_bits);
    case GateKind::kCZ:
      // CZ is CX conjugated by H on the target.
      return two_qubit(x_col(a), z_col(a), x_col(b), z_col(b), r, w,
                       [](u64& xa, u64& za, u64& xb, u64& zb, u64& s) {
                         h_bits(xb, zb, s);
                         cx_bits(xa, za, xb, zb, s);
                         h_bits(xb, zb, s);
                       });
    case GateKind::kCY:
      // CY runs S† on the target, then CX, then S, in that time order.
      return two_qubit(x_col(a), z_col(a), x_col(b), z_col(b), r, w,
                       [](u64& xa, u64& za, u64& xb, u64& zb, u64& s) {
                         sdg_bits(xb, zb, s);
                         cx_bits(xa, za, xb, zb, s);
                         s_bits(xb, zb, s);
                       });
    case GateKind::kSwap:
      // A qubit's Z vector directly follows its X vector, so one swap of 2w words exchanges both;
      // the signs do not change.
      std::swap_ranges(x_col(a), x_col(a) + 2 * w, x_col(b));
      return;
    case GateKind::kNone:
      return;
  }
}

void StabilizerTableau::run_checked(GateKind kind, uint64_t q) {
  check_qubit(q);
  // 0 is a dummy second qubit that no one-qubit kind reads.
  run(kind, q, 0);
}

void StabilizerTableau::run_checked(GateKind kind, uint64_t a, uint64_t b, std::string_view name) {
  check_pair(a, b, name);
  run(kind, a, b);
}

void StabilizerTableau::h(uint64_t q) { run_checked(GateKind::kH, q); }
void StabilizerTableau::s(uint64_t q) { run_checked(GateKind::kS, q); }
void StabilizerTableau::x_gate(uint64_t q) { run_checked(GateKind::kX, q); }
void StabilizerTableau::y_gate(uint64_t q) { run_checked(GateKind::kY, q); }
void StabilizerTableau::z_gate(uint64_t q) { run_checked(GateKind::kZ, q); }
void StabilizerTableau::cnot(uint64_t control, uint64_t target) { run_checked(GateKind::kCX, control, target, "CX"); }
void StabilizerTableau::cy(uint64_t control, uint64_t target) { run_checked(GateKind::kCY, control, target, "CY"); }
void StabilizerTableau::swap(uint64_t a, uint64_t b) { run_checked(GateKind::kSwap, a, b, "SWAP"); }

void StabilizerTableau::apply_gate(std::string_view name, std::span<const uint64_t> qubits) {
  const NamedGate* gate = find_gate(name);
  if (!gate) throw core::ValueError(core::fmt("Unsupported gate: {}", name));
  // No-ops return before the qubit list is looked at, so an empty or out-of-range list is accepted
  // for them.
  if (gate->arity == 0) return;
  // Too few qubits is fatal, unlike a bad index; only the first arity entries are used and any
  // extra ones are ignored.
  if (qubits.size() < gate->arity)
    core::fatal(core::fmt("Index out of range: gate {} needs {} qubit{}, got {}", name, gate->arity,
                          gate->arity == 1 ? "" : "s", qubits.size()));
  if (gate->arity == 1)
    run_checked(gate->kind, qubits[0]);
  else
    run_checked(gate->kind, qubits[0], qubits[1], name);
}

double StabilizerTableau::pauli_expval(std::span<const uint8_t> px, std::span<const uint8_t> pz) const {
  if (px.size() != n_ || pz.size() != n_)
    core::fatal(core::fmt("Pauli string length mismatch: px has {}, pz has {}, tableau has {} qubits",
                          px.size(), pz.size(), n_));
  // With no qubits P is the empty product, so the result is 1; this comes after the length test,
  // so a non-empty string still fails.
  if (n_ == 0) return 1.0;
  const ColumnView cols = columns();
  const size_t w = words_;
  // Bit i: row i anticommutes with P.
  std::vector<u64> anti(w, 0), selected(w);
  for (size_t j = 0; j < n_; ++j) {
    // Only the low bit of each byte counts, so a byte of 2 reads as 0 and 3 as 1.
    const bool bx = px[j] & 1, bz = pz[j] & 1;
    if (!bx && !bz) continue;
    const u64* x = cols.x(j);
    const u64* z = cols.z(j);
    // Row i anticommutes with P on qubit j when x_ij·zP ⊕ z_ij·xP is 1; XOR over all qubits gives
    // each row's overall commutation parity, 64 rows per word.
    for (size_t k = 0; k < w; ++k) anti[k] ^= (bz ? x[k] : 0) ^ (bx ? z[k] : 0);
  }
  // P outside the stabilizer group (up to sign) anticommutes with some generator.
  for (size_t k = n_ / 64; k < w; ++k)
    if (anti[k] & ~rows_below(n_, k)) return 0.0;
  // Otherwise P is ± the product of the stabilizers partnered with the
  // anticommuting destabilizers.
  partner_stabilizers(anti.data(), n_, w, selected.data());
  const unsigned phase = product_phase(cols, selected.data());
  if (phase & 1) return 0.0;
  return phase == 0 ? 1.0 : -1.0;
}

SampleCounts StabilizerTableau::sample(uint64_t shots, std::optional<uint64_t> seed) const {
  // Zero shots returns before a seed is drawn, so no operating-system randomness is used.
  if (shots == 0) return {};
  // A missing seed becomes one 64-bit value drawn from the operating system, used from then on
  // exactly as a given seed would be.
  const uint64_t base = seed ? *seed : core::ChaChaRng::from_os().next_u64();
  // The plan is built afresh on each call from the read-only column view, so sample stays const
  // and the tableau is left unchanged.
  return run_sample_plan(build_sample_plan(columns()), shots, base);
}

// Transposes the column storage into row-major bytes: bit i of word i/64 in qubit j's vectors
// becomes entry (i, j).
RawTableau StabilizerTableau::to_raw() const {
  RawTableau raw;
  // For n = 0 rows and cols are 0 and all three buffers are empty.
  raw.rows = 2 * n_;
  raw.cols = n_;
  // n ≤ 1024: at most 2048 × 1024 bytes per matrix.
  raw.x = core::AlignedBuffer<uint8_t>(raw.rows * raw.cols);
  raw.z = core::AlignedBuffer<uint8_t>(raw.rows * raw.cols);
  raw.r = core::AlignedBuffer<uint8_t>(raw.rows);
  const ColumnView cols = columns();
  for (size_t i = 0; i < raw.rows; ++i) {
    const size_t word = i / 64;
    const unsigned bit = i % 64;
    uint8_t* xrow = raw.x.data() + i * n_;
    uint8_t* zrow = raw.z.data() + i * n_;
    for (size_t j = 0; j < n_; ++j) {
      xrow[j] = static_cast<uint8_t>((cols.x(j)[word] >> bit) & 1);
      zrow[j] = static_cast<uint8_t>((cols.z(j)[word] >> bit) & 1);
    }
    // The sign of row i sits at the same word and bit in the sign vector.
    raw.r[i] = static_cast<uint8_t>((cols.signs()[word] >> bit) & 1);
  }
  return raw;
}

}  // namespace zl::stab
