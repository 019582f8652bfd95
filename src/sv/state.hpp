// The state buffer: 2^n complex amplitudes, qubit q = bit q of the index.
#pragma once

#include <complex>
#include <cstdint>

#include "core/aligned.hpp"
#include "core/parallel.hpp"

namespace zl::sv {

constexpr unsigned kMaxQubits = 59;

// More than 59 qubits: the fatal capacity error, before anything is built.
void check_capacity(uint64_t n_qubits);

// 2^n amplitudes set to |0...0>; more than 59 qubits is the fatal capacity
// error, a refused allocation throws std::bad_alloc.
template <typename C>
core::AlignedBuffer<C> zero_state(unsigned n_qubits);

// Parallel mode of a run: n >= 16 and more than one worker.
inline bool parallel_mode(unsigned n_qubits) {
  return n_qubits >= 16 && core::worker_count() > 1;
}

// Default work chunk: max(1024, len / 16).
inline uint64_t default_chunk(uint64_t len) { return len / 16 > 1024 ? len / 16 : 1024; }

// pass(slice, length, base) over the buffer: one call for the whole buffer
// when serial, chunks of `chunk` amplitudes on the pool when parallel.
template <typename C, typename Pass>
void chunked(C* s, uint64_t len, uint64_t chunk, bool parallel, Pass&& pass) {
  if (!parallel) return pass(s, len, uint64_t{0});
  core::for_chunks(len, chunk, true, [&](uint64_t start, uint64_t n) { pass(s + start, n, start); });
}

}  // namespace zl::sv
