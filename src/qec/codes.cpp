/*
 * Builds the check layouts and sizes of three error-correcting codes: repetition, surface and
 * Steane. For repetition and surface, the size helpers check the parameter and work out the data
 * and ancilla counts with overflow guards; the full code structs and the small QECCode summaries
 * both use them, so the two agree on sizes. add_check numbers each check's ancilla as the first
 * ancilla index plus the number of checks already listed, so ancillas follow the data qubits in
 * the order the checks are added.
 */
#include "qec/codes.hpp"

#include "core/error.hpp"
#include "core/format.hpp"

namespace zl::qec {

namespace {

struct CodeSize {
  uint64_t n_data;
  uint64_t n_ancilla;
};

// Ancillas are numbered after the data qubits, so every qubit number must
// fit, and the check list must be one the engine can address.
CodeSize checked_size(const char* kind, uint64_t param, uint64_t n_data, uint64_t n_ancilla) {
  uint64_t total = 0;
  // Rejects sizes whose total qubit count wraps around uint64 or whose check list could never be
  // allocated.
  if (__builtin_add_overflow(n_data, n_ancilla, &total) ||
      n_ancilla > std::vector<Stabilizer>().max_size()) {
    throw core::ValueError(core::fmt("A {} code of size {} is too large", kind, param));
  }
  return {n_data, n_ancilla};
}

CodeSize repetition_size(uint64_t n) {
  // n=3 gives 3 data qubits and 2 ancillas.
  if (n < 3) core::fatal("Repetition code needs n >= 3");
  return checked_size("repetition", n, n, n - 1);
}

CodeSize surface_size(uint64_t d) {
  // d=3 gives 9 data qubits and 9-3=6 ancillas; since d*d >= d here, n_data - d cannot underflow.
  if (d < 3 || d % 2 == 0) core::fatal("Distance must be odd >= 3");
  uint64_t n_data = 0;
  if (__builtin_mul_overflow(d, d, &n_data)) {
    throw core::ValueError(core::fmt("A surface code of size {} is too large", d));
  }
  return checked_size("surface", d, n_data, n_data - d);
}

constexpr uint64_t kSteaneData = 7;
constexpr uint64_t kSteaneSupports[3][4] = {{0, 1, 2, 3}, {0, 1, 4, 5}, {0, 2, 4, 6}};

// Appends a check on `qubits`, measured by the next ancilla after `first_ancilla`.
void add_check(std::vector<Stabilizer>& list, uint64_t first_ancilla, Pauli p,
               std::initializer_list<uint64_t> qubits) {
  // With a repetition code of n=5, the third check, added when two are already listed, gets
  // ancilla 5+2=7.
  Stabilizer s{{}, first_ancilla + list.size()};
  s.paulis.reserve(qubits.size());
  for (uint64_t q : qubits) s.paulis.push_back({q, p});
  list.push_back(std::move(s));
}

}  // namespace

// n_data is set through repetition_size, so n is checked before reserve(n - 1), which would wrap
// for n=0.
RepetitionCode::RepetitionCode(uint64_t n) : n_data(repetition_size(n).n_data) {
  stabilizers.reserve(n - 1);
  for (uint64_t i = 0; i + 1 < n; ++i) add_check(stabilizers, n, Pauli::Z, {i, i + 1});
}

// surface_size runs before reserve, so a bad distance fails before any memory is reserved.
SurfaceCode::SurfaceCode(uint64_t d) : distance(d) {
  const CodeSize size = surface_size(d);
  n_data = size.n_data;
  n_ancilla = size.n_ancilla;
  stabilizers.reserve(n_ancilla);
  auto at = [d](uint64_t r, uint64_t c) { return r * d + c; };
  // X checks sit on 2×2 squares whose r+c is even and Z checks on those whose r+c is odd; for d=3
  // the four squares give two X and two Z checks.
  for (Pauli p : {Pauli::X, Pauli::Z}) {
    const uint64_t parity = p == Pauli::X ? 0 : 1;
    for (uint64_t r = 0; r + 1 < d; ++r)
      for (uint64_t c = 0; c + 1 < d; ++c)
        if ((r + c) % 2 == parity)
          add_check(stabilizers, n_data, p, {at(r, c), at(r, c + 1), at(r + 1, c), at(r + 1, c + 1)});
  }
  // Two-qubit Z checks on the top row at even columns and the bottom row at odd columns; d=3 adds
  // one on each row, for 4+2 = 6 = n_data - d checks.
  for (uint64_t c = 0; c + 3 <= d; c += 2) add_check(stabilizers, n_data, Pauli::Z, {at(0, c), at(0, c + 1)});
  for (uint64_t c = 1; c + 2 <= d; c += 2) add_check(stabilizers, n_data, Pauli::Z, {at(d - 1, c), at(d - 1, c + 1)});
}

SteaneCode::SteaneCode() {
  // The same three supports are used for X and then Z, so ancillas 7–9 measure the X checks and
  // 10–12 the Z checks.
  for (Pauli p : {Pauli::X, Pauli::Z})
    for (const auto& s : kSteaneSupports) add_check(stabilizers, kSteaneData, p, {s[0], s[1], s[2], s[3]});
}

QECCode::QECCode(std::string code_type, uint64_t n_data, uint64_t n_ancilla, uint64_t distance)
    : code_type_(std::move(code_type)), n_data_(n_data), n_ancilla_(n_ancilla), distance_(distance) {}

QECCode QECCode::repetition(uint64_t n) {
  const CodeSize size = repetition_size(n);
  return {"repetition", size.n_data, size.n_ancilla, n};
}

QECCode QECCode::surface(uint64_t distance) {
  const CodeSize size = surface_size(distance);
  return {"surface", size.n_data, size.n_ancilla, distance};
}

// Constant counts that match the six checks SteaneCode builds.
QECCode QECCode::steane() { return {"steane", kSteaneData, 6, 3}; }

std::string QECCode::repr() const {
  return core::fmt("QECCode(type='{}', n_data={}, n_ancilla={}, distance={})", code_type_, n_data_, n_ancilla_,
                   distance_);
}

}  // namespace zl::qec
