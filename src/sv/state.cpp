/*
 * Allocates a 2^n-amplitude aligned state buffer set to the all-zeros basis state, in double or
 * single precision. The qubit count is checked before the length is computed. The buffer is zeroed
 * chunk by chunk by the same parallel scheme that later processes it, and only then is amplitude 0
 * set to 1.
 */
#include "sv/state.hpp"

#include <cstring>

#include "core/error.hpp"
#include "core/format.hpp"

namespace zl::sv {

// Stops with a fatal error above kMaxQubits, before any shift by n_qubits happens.
void check_capacity(uint64_t n_qubits) {
  if (n_qubits > kMaxQubits)
    core::fatal(core::fmt("capacity overflow: a state of {} qubits cannot be allocated", n_qubits));
}

template <typename C>
core::AlignedBuffer<C> zero_state(unsigned n_qubits) {
  check_capacity(n_qubits);
  const uint64_t len = uint64_t{1} << n_qubits;
  core::AlignedBuffer<C> buf(len);
  // Zeroed by the workers that will use each chunk (first touch).
  core::for_chunks(len, default_chunk(len), parallel_mode(n_qubits),
                   [&](uint64_t start, uint64_t n) { std::memset(static_cast<void*>(buf.data() + start), 0, n * sizeof(C)); });
  // This must follow the memset, which would otherwise clear it.
  buf[0] = C(1);
  return buf;
}

// Explicit instantiations are given for both precisions used by the simulator.
template core::AlignedBuffer<std::complex<double>> zero_state(unsigned);
template core::AlignedBuffer<std::complex<float>> zero_state(unsigned);

}  // namespace zl::sv
