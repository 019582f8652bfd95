// Plain references for the tableau tests: a row-major tableau with one byte
// per bit that follows the textbook update rules literally, and a small
// state vector to check them against the physics.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/rng.hpp"

namespace zl::stab::testing {

// g(P1, P2): exponent of i in P1·P2, Paulis as (x, z) bit pairs.
inline int ref_g(int x1, int z1, int x2, int z2) {
  static const int table[4][4] = {
      // P2:  I  Z  X  Y   (index 2x + z)
      {0, 0, 0, 0},    // I
      {0, 0, 1, -1},   // Z
      {0, -1, 0, 1},   // X
      {0, 1, -1, 0},   // Y
  };
  return table[2 * x1 + z1][2 * x2 + z2];
}

// Rows 0..n-1 are destabilizers and rows n..2n-1 stabilizers; r holds one sign bit per row, set
// meaning negative.
struct RefTableau {
  size_t n;
  std::vector<std::vector<uint8_t>> x, z;  // [row][qubit]
  std::vector<uint8_t> r;

  explicit RefTableau(size_t n_qubits)
      : n(n_qubits), x(2 * n, std::vector<uint8_t>(n)), z(2 * n, std::vector<uint8_t>(n)), r(2 * n) {
    // Start state is all zeros: destabilizer i is +X_i and stabilizer n+i is +Z_i.
    for (size_t i = 0; i < n; ++i) {
      x[i][i] = 1;
      z[n + i][i] = 1;
    }
  }

  void h(size_t q) {
    for (size_t i = 0; i < 2 * n; ++i) {
      // Only a Y on q changes sign under H; the sign must be taken from the old bits, before the
      // swap.
      r[i] ^= x[i][q] & z[i][q];
      std::swap(x[i][q], z[i][q]);
    }
  }
  void s(size_t q) {
    for (size_t i = 0; i < 2 * n; ++i) {
      // As with H, only a Y on q flips sign; then z ^= x turns X into Y and Y into X.
      r[i] ^= x[i][q] & z[i][q];
      z[i][q] ^= x[i][q];
    }
  }
  void cnot(size_t a, size_t b) {
    for (size_t i = 0; i < 2 * n; ++i) {
      // The sign uses the bits before this step's updates, so it must come first; then X spreads
      // from control to target and Z from target to control.
      r[i] ^= x[i][a] & z[i][b] & (1 ^ x[i][b] ^ z[i][a]);
      x[i][b] ^= x[i][a];
      z[i][a] ^= z[i][b];
    }
  }
  void apply(const std::string& name, size_t a, size_t b) {
    // Other gates are built from h, s and cnot (SDG as S cubed, SX as H S H, CZ by conjugating the
    // target with H); Pauli gates only flip the signs of rows that anticommute with them; an
    // unknown name leaves the tableau unchanged.
    if (name == "H") h(a);
    else if (name == "S") s(a);
    else if (name == "SDG") { s(a); s(a); s(a); }
    else if (name == "SX") { h(a); s(a); h(a); }
    else if (name == "SXDG") { h(a); s(a); s(a); s(a); h(a); }
    else if (name == "X") for (size_t i = 0; i < 2 * n; ++i) r[i] ^= z[i][a];
    else if (name == "Y") for (size_t i = 0; i < 2 * n; ++i) r[i] ^= x[i][a] ^ z[i][a];
    else if (name == "Z") for (size_t i = 0; i < 2 * n; ++i) r[i] ^= x[i][a];
    else if (name == "CX" || name == "CNOT") cnot(a, b);
    else if (name == "CZ") { h(b); cnot(a, b); h(b); }
    else if (name == "CY") { s(b); s(b); s(b); cnot(a, b); s(b); }
    else if (name == "SWAP") for (size_t i = 0; i < 2 * n; ++i) { std::swap(x[i][a], x[i][b]); std::swap(z[i][a], z[i][b]); }
  }

  int phase_sum(const std::vector<uint8_t>& sx, const std::vector<uint8_t>& sz,
                const std::vector<uint8_t>& tx, const std::vector<uint8_t>& tz) const {
    int g = 0;
    for (size_t j = 0; j < n; ++j) g += ref_g(sx[j], sz[j], tx[j], tz[j]);
    // The sum can be negative, so it is folded into 0..3; a sum of -1 gives 3.
    return ((g % 4) + 4) % 4;
  }

  // Expectation of a Pauli with X bits px and Z bits pz: 0 if any stabilizer anticommutes with it,
  // otherwise ±1, rebuilding it as the product of the stabilizers whose destabilizers anticommute
  // with it.
  double expval(const std::vector<uint8_t>& px, const std::vector<uint8_t>& pz) const {
    // With no qubits the empty Pauli is the identity.
    if (n == 0) return 1.0;
    auto anticommutes = [&](size_t i) {
      int acc = 0;
      // Symplectic product: odd parity of x·pz + z·px means row i anticommutes with P.
      for (size_t j = 0; j < n; ++j) acc ^= (x[i][j] & pz[j] & 1) ^ (z[i][j] & px[j] & 1);
      return acc == 1;
    };
    for (size_t i = n; i < 2 * n; ++i)
      if (anticommutes(i)) return 0.0;
    std::vector<uint8_t> ax(n), az(n);
    int phi = 0;
    for (size_t d = 0; d < n; ++d) {
      if (!anticommutes(d)) continue;
      // Each factor adds 2 for a negative sign plus the phase of multiplying the running product
      // (ax, az) by it.
      phi = (phi + 2 * r[d + n] + phase_sum(x[d + n], z[d + n], ax, az)) % 4;
      for (size_t j = 0; j < n; ++j) {
        ax[j] ^= x[d + n][j];
        az[j] ^= z[d + n][j];
      }
    }
    // Phase 0 is +1 and 2 is -1; any other value gives 0.0.
    return phi == 0 ? 1.0 : phi == 2 ? -1.0 : 0.0;
  }

  // Measures all qubits of a copy, keeping each row's sign as a constant
  // plus a set of random bits, then runs the shots.
  std::map<std::string, uint64_t> sample(uint64_t shots, uint64_t seed) const {
    RefTableau t = *this;
    std::vector<uint8_t> c = r;
    std::vector<std::vector<uint8_t>> v(2 * n, std::vector<uint8_t>(n));
    struct Entry { bool random; size_t k; int constant; std::vector<uint8_t> mask; };
    std::vector<Entry> plan;
    size_t k = 0;
    for (size_t q = 0; q < n; ++q) {
      size_t p = 2 * n;
      // p stays 2n when no stabilizer has an X on q, which makes the outcome determined.
      for (size_t i = n; i < 2 * n && p == 2 * n; ++i)
        if (t.x[i][q]) p = i;
      if (p < 2 * n) {
        for (size_t i = 0; i < 2 * n; ++i) {
          if (i == p || !t.x[i][q]) continue;
          const int g = t.phase_sum(t.x[p], t.z[p], t.x[i], t.z[i]);
          // Row i becomes p·i: signs add, and bit 1 of the phase flips the sign; dependence
          // vectors combine the same way.
          c[i] ^= c[p] ^ ((g >> 1) & 1);
          for (size_t j = 0; j < n; ++j) {
            v[i][j] ^= v[p][j];
            t.x[i][j] ^= t.x[p][j];
            t.z[i][j] ^= t.z[p][j];
          }
        }
        // The old stabilizer p moves to its destabilizer slot, then p is reset to +Z_q whose sign
        // is the fresh random bit k.
        t.x[p - n] = t.x[p];
        t.z[p - n] = t.z[p];
        c[p - n] = c[p];
        v[p - n] = v[p];
        std::fill(t.x[p].begin(), t.x[p].end(), 0);
        std::fill(t.z[p].begin(), t.z[p].end(), 0);
        t.z[p][q] = 1;
        c[p] = 0;
        std::fill(v[p].begin(), v[p].end(), 0);
        v[p][k] = 1;
        plan.push_back({true, k++, 0, {}});
      } else {
        // Determined case: Z_q is ± the product of the stabilizers partnered with destabilizers
        // that have an X on q; phi gives the constant sign and m the random bits the sign flips
        // with.
        std::vector<uint8_t> sx(n), sz(n), m(n);
        int phi = 0;
        for (size_t d = 0; d < n; ++d) {
          if (!t.x[d][q]) continue;
          phi = (phi + 2 * c[d + n] + t.phase_sum(t.x[d + n], t.z[d + n], sx, sz)) % 4;
          for (size_t j = 0; j < n; ++j) {
            sx[j] ^= t.x[d + n][j];
            sz[j] ^= t.z[d + n][j];
            m[j] ^= v[d + n][j];
          }
        }
        plan.push_back({false, 0, (phi >> 1) & 1, m});
      }
    }
    std::map<std::string, uint64_t> counts;
    for (uint64_t s = 0; s < shots; ++s) {
      // Each shot is seeded with seed + s, so any one shot can be reproduced alone; random entries
      // take the top bit of each draw, in qubit order.
      core::ChaChaRng rng(seed + s);
      std::vector<uint8_t> b(n);
      std::string key;
      for (const auto& e : plan) {
        int bit;
        if (e.random) {
          bit = static_cast<int>(rng.next_u32() >> 31);
          b[e.k] = static_cast<uint8_t>(bit);
        } else {
          bit = e.constant;
          // A mask only names random bits made for earlier qubits, so those bits are already in b.
          for (size_t j = 0; j < n; ++j) bit ^= e.mask[j] & b[j];
        }
        key += bit ? '1' : '0';
      }
      ++counts[key];
    }
    return counts;
  }
};

// State vector with qubit q as bit q of the index.
struct RefStatevector {
  using cd = std::complex<double>;
  using Mat2 = std::array<cd, 4>;
  size_t n;
  std::vector<cd> amp;

  // 2^n amplitudes starting at |0…0>.
  explicit RefStatevector(size_t n_qubits) : n(n_qubits), amp(size_t{1} << n_qubits) { amp[0] = 1; }

  void one(size_t q, const Mat2& m) {
    for (size_t i = 0; i < amp.size(); ++i) {
      // Each pair is visited once, from its index with bit q clear; m is row-major, acting on (a0,
      // a1).
      if (i >> q & 1) continue;
      const cd a0 = amp[i], a1 = amp[i | size_t{1} << q];
      amp[i] = m[0] * a0 + m[1] * a1;
      amp[i | size_t{1} << q] = m[2] * a0 + m[3] * a1;
    }
  }
  // The matrix on the target where the control is 1.
  void controlled(size_t c, size_t t, const Mat2& m) {
    for (size_t i = 0; i < amp.size(); ++i) {
      // Skips indices whose control is 0 and visits each target pair once, from target bit 0.
      if (!(i >> c & 1) || (i >> t & 1)) continue;
      const cd a0 = amp[i], a1 = amp[i | size_t{1} << t];
      amp[i] = m[0] * a0 + m[1] * a1;
      amp[i | size_t{1} << t] = m[2] * a0 + m[3] * a1;
    }
  }

  void apply(const std::string& name, size_t a, size_t b) {
    const cd i1(0, 1), h = 1 / std::sqrt(2.0);
    const Mat2 X{0, 1, 1, 0}, Y{0, -i1, i1, 0}, Z{1, 0, 0, -1};
    if (name == "H") one(a, {h, h, h, -h});
    else if (name == "S") one(a, {1, 0, 0, i1});
    else if (name == "SDG") one(a, {1, 0, 0, -i1});
    else if (name == "SX") one(a, {(1.0 + i1) / 2.0, (1.0 - i1) / 2.0, (1.0 - i1) / 2.0, (1.0 + i1) / 2.0});
    else if (name == "SXDG") one(a, {(1.0 - i1) / 2.0, (1.0 + i1) / 2.0, (1.0 + i1) / 2.0, (1.0 - i1) / 2.0});
    else if (name == "X") one(a, X);
    else if (name == "Y") one(a, Y);
    else if (name == "Z") one(a, Z);
    else if (name == "CX" || name == "CNOT") controlled(a, b, X);
    else if (name == "CY") controlled(a, b, Y);
    else if (name == "CZ") controlled(a, b, Z);
    else if (name == "SWAP") { controlled(a, b, X); controlled(b, a, X); controlled(a, b, X); }
  }

  // <psi|P|psi> for P with X bits px and Z bits pz ((1, 1) is Y).
  double expval(const std::vector<uint8_t>& px, const std::vector<uint8_t>& pz) const {
    // Applies P to a copy and takes <psi|P psi>; only the real part is returned.
    RefStatevector t = *this;
    for (size_t j = 0; j < n; ++j) {
      // code is 2x + z: 1 applies Z, 2 applies X and 3 applies Y; 0 leaves the qubit alone.
      const int code = 2 * (px[j] & 1) + (pz[j] & 1);
      if (code == 1) t.one(j, {1, 0, 0, -1});
      if (code == 2) t.one(j, {0, 1, 1, 0});
      if (code == 3) t.one(j, {0, cd(0, -1), cd(0, 1), 0});
    }
    cd acc = 0;
    for (size_t i = 0; i < amp.size(); ++i) acc += std::conj(amp[i]) * t.amp[i];
    return acc.real();
  }
};

inline const std::vector<std::string>& clifford_names() {
  // The fixed order means a given seed always picks the same gates.
  static const std::vector<std::string> names = {"H",  "S",  "X",    "Y",  "Z",  "SX", "SDG",
                                                 "SXDG", "CX", "CNOT", "CZ", "CY", "SWAP"};
  return names;
}

inline bool is_two_qubit(const std::string& name) {
  return name == "CX" || name == "CNOT" || name == "CZ" || name == "CY" || name == "SWAP";
}

// A random circuit over every supported gate name (two-qubit gates only
// when n >= 2), drawn from the seeded generator.
struct RandomGate {
  std::string name;
  size_t a, b;
};
inline std::vector<RandomGate> random_circuit(size_t n, size_t depth, uint64_t seed) {
  core::ChaChaRng rng(seed);
  std::vector<RandomGate> gates;
  const auto& names = clifford_names();
  while (gates.size() < depth) {
    const std::string& name = names[rng.below(names.size())];
    // A two-qubit name is dropped and drawn again when there are fewer than two qubits.
    if (is_two_qubit(name) && n < 2) continue;
    const size_t a = rng.below(n);
    // b is drawn for single-qubit gates too and ignored by apply; for two-qubit gates it is
    // redrawn until it differs from a.
    size_t b = rng.below(n);
    if (is_two_qubit(name))
      while (b == a) b = rng.below(n);
    gates.push_back({name, a, b});
  }
  return gates;
}

}  // namespace zl::stab::testing
