// Module functions that belong to no engine.
#include "core/sysmem.hpp"
#include "python/class.hpp"
#include "python/register.hpp"

namespace zl::py {

namespace {

constexpr char kGpuAvailable[] =
    "gpu_available()\n--\n\n"
    "Module-level GPU availability check.";
// Always False, since this build has no GPU support compiled in.
PyObject* gpu_available(Args&) { return to_py(false); }

constexpr char kGpuDiagnose[] =
    "gpu_diagnose()\n--\n\n"
    "Diagnostic: returns why GPU initialisation failed, or \"ok\".";
// Fixed text, in line with gpu_available always answering False.
PyObject* gpu_diagnose(Args&) { return to_py(std::string("GPU feature not compiled")); }

constexpr char kRssBytes[] =
    "rss_bytes()\n--\n\n"
    "Resident set size of the current process in bytes (0 if unavailable).";
PyObject* rss_bytes(Args&) { return to_py(core::rss_bytes()); }

}  // namespace

void register_gpu_available(PyObject* m) {
  // Static because the function object made by add_function keeps a pointer to this definition for
  // as long as it lives.
  static PyMethodDef def = function<kGpuAvailable, gpu_available>();
  add_function(m, &def);
}

void register_gpu_diagnose(PyObject* m) {
  static PyMethodDef def = function<kGpuDiagnose, gpu_diagnose>();
  add_function(m, &def);
}

void register_rss_bytes(PyObject* m) {
  static PyMethodDef def = function<kRssBytes, rss_bytes>();
  add_function(m, &def);
}

}  // namespace zl::py
