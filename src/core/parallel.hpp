// The process-wide worker pool (OpenMP).  Kernels receive a `parallel` flag
// and call these helpers; the threading policy stays out of the arithmetic.
// Never call them from inside another parallel region.
#pragma once

#include <omp.h>

#include <cstdint>
#include <vector>

namespace zl::core {

inline int worker_count() { return omp_get_max_threads(); }

// f(i) for every i in [begin, end), split by the pool.
template <typename F>
void parallel_for(int64_t begin, int64_t end, F&& f) {
#pragma omp parallel for schedule(static)
  for (int64_t i = begin; i < end; ++i) f(i);
}

// f(i) for every i in [0, count): on the pool when `parallel`, else in order.
template <typename F>
void for_each_index(int64_t count, bool parallel, F&& f) {
  if (parallel) {
    parallel_for(0, count, f);
  } else {
    for (int64_t i = 0; i < count; ++i) f(i);
  }
}

// Same, with dynamic hand-out in blocks of `grain` (uneven task costs).
template <typename F>
void parallel_for_dynamic(int64_t begin, int64_t end, int64_t grain, F&& f) {
#pragma omp parallel for schedule(dynamic, grain)
  for (int64_t i = begin; i < end; ++i) f(i);
}

// Cuts [0, total) into chunks of `chunk` (the last may be shorter) and calls
// f(start, length) for each chunk, in parallel when `parallel` is set.
template <typename F>
void for_chunks(uint64_t total, uint64_t chunk, bool parallel, F&& f) {
  if (total == 0) return;
  if (chunk == 0) chunk = total;
  const int64_t n_chunks = static_cast<int64_t>((total + chunk - 1) / chunk);
  for_each_index(n_chunks, parallel && n_chunks > 1, [&](int64_t c) {
    const uint64_t start = static_cast<uint64_t>(c) * chunk;
    f(start, start + chunk <= total ? chunk : total - start);
  });
}

// Map-reduce with one accumulator per task, combined in task order so that
// the result does not depend on the number of workers.
template <typename T, typename Map, typename Combine>
T map_reduce(int64_t n_tasks, bool parallel, T init, Map&& map, Combine&& combine) {
  std::vector<T> parts(static_cast<size_t>(n_tasks), init);
  for_each_index(n_tasks, parallel && n_tasks > 1, [&](int64_t i) { parts[static_cast<size_t>(i)] = map(i); });
  T acc = init;
  for (auto& p : parts) acc = combine(acc, p);
  return acc;
}

}  // namespace zl::core
