// NumPy arrays over engine buffers (taken over, never copied) and read-only
// views of caller arrays.
#pragma once

#include <complex>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/aligned.hpp"
#include "core/linalg.hpp"
#include "python/convert.hpp"
#include "python/py.hpp"

namespace zl::py {

void create_buffer_owner_type();

template <typename T>
int npy_type_of();  // NPY_CDOUBLE for std::complex<double>, ...

// A NumPy array that takes over `buf`; the array's base object frees it with
// the buffer's own deallocator when the last view is gone.  `shape` must
// multiply to buf.size().
PyObject* take_buffer(void* data, int npy_type, const std::vector<intptr_t>& shape);

template <typename T>
PyObject* take_array(core::AlignedBuffer<T>&& buf, std::vector<intptr_t> shape) {
  T* data = buf.data();
  PyObject* arr = take_buffer(data, npy_type_of<T>(), shape);
  buf.release();  // owned by the array from here on
  return arr;
}

template <typename T>
PyObject* take_array(core::AlignedBuffer<T>&& buf) {
  const auto n = static_cast<intptr_t>(buf.size());
  return take_array(std::move(buf), {n});
}

// A caller's complex128 array of exactly `ndim` dimensions, kept alive.
// An array of any shape (ndim < 0) is seen as rows = its element count.
struct ComplexArray {
  Ref owner;
  const std::complex<double>* data = nullptr;
  intptr_t rows = 0, cols = 1;   // cols = 1 for 1-D
  intptr_t row_stride = 0, col_stride = 0;  // in elements
  bool c_contiguous = false, f_contiguous = false;

  bool contiguous() const { return c_contiguous || f_contiguous; }
  // Element [r, c] by logical index, whatever the memory order.
  std::complex<double> at(intptr_t r, intptr_t c) const {
    return data[r * row_stride + c * col_stride];
  }
  intptr_t size() const { return rows * cols; }
};

struct ComplexArray1D : ComplexArray {};
struct ComplexArray2D : ComplexArray {};
// Any shape; element strides are only meaningful when contiguous.
struct ComplexArrayAny : ComplexArray {};

ComplexArray read_complex_array(PyObject* o, int ndim);

template <>
struct Convert<ComplexArray1D> {
  static ComplexArray1D from(PyObject* o) { return {read_complex_array(o, 1)}; }
};
template <>
struct Convert<ComplexArray2D> {
  static ComplexArray2D from(PyObject* o) { return {read_complex_array(o, 2)}; }
};
template <>
struct Convert<ComplexArrayAny> {
  static ComplexArrayAny from(PyObject* o) { return {read_complex_array(o, -1)}; }
};

// The matrix of an opaque unitary gate: ValueError "Unitary matrix must be
// square with power-of-2 dimension, got {}x{}" first, then TypeError for a
// non-contiguous array; entry (r, c) is the array's [r, c] in either order.
core::Matrix unitary_matrix(const ComplexArray& m);

}  // namespace zl::py
