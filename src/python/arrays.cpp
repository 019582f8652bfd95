/*
 * Connects engine buffers and caller NumPy arrays. A small heap type, _Buffer, holds a raw pointer
 * and frees it with core::aligned_free when it is destroyed. take_buffer makes an array whose base
 * object is such an owner, so the memory lives as long as the array and its views.
 * read_complex_array checks that an object is a native-byte-order complex128 array of the wanted
 * rank and records its pointer, shape and element strides. unitary_matrix copies a square,
 * power-of-two, contiguous view into a core::Matrix.
 */
#include "python/arrays.hpp"

#include <cstring>

#include "core/error.hpp"
#include "core/format.hpp"

#include "python/numpy.hpp"

namespace zl::py {

namespace {

// Base object of arrays made from engine buffers.
struct BufferOwner {
  PyObject_HEAD
  void* data;
};

// Set once by create_buffer_owner_type, which must run before any take_buffer call.
PyTypeObject* g_owner_type = nullptr;

// Instances of a type made by PyType_FromSpec hold a reference to it, which is dropped only after
// the memory is freed.
void owner_dealloc(PyObject* self) {
  core::aligned_free(reinterpret_cast<BufferOwner*>(self)->data);
  PyTypeObject* tp = Py_TYPE(self);
  tp->tp_free(self);
  Py_DECREF(tp);
}

PyType_Slot owner_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(owner_dealloc)},
    {Py_tp_doc, const_cast<char*>("Owner of an engine buffer shared with NumPy arrays.")},
    {0, nullptr},
};
PyType_Spec owner_spec = {"_zl_core._Buffer", sizeof(BufferOwner), 0, Py_TPFLAGS_DEFAULT,
                          owner_slots};

}  // namespace

void create_buffer_owner_type() {
  if (!g_owner_type)
    g_owner_type = reinterpret_cast<PyTypeObject*>(check(PyType_FromSpec(&owner_spec)));
}

template <> int npy_type_of<std::complex<double>>() { return NPY_CDOUBLE; }
template <> int npy_type_of<std::complex<float>>() { return NPY_CFLOAT; }
template <> int npy_type_of<double>() { return NPY_DOUBLE; }
template <> int npy_type_of<uint8_t>() { return NPY_UINT8; }
template <> int npy_type_of<uint64_t>() { return NPY_UINT64; }

PyObject* take_buffer(void* data, int npy_type, const std::vector<intptr_t>& shape) {
  // The owner exists before the array so that a failure in between frees
  // nothing twice: the caller releases the buffer only after success.
  Ref owner = Ref::steal(PyObject_New(PyObject, g_owner_type));
  // Null until the array exists, so an owner destroyed before then does not release a buffer that
  // the caller still holds.
  reinterpret_cast<BufferOwner*>(owner.get())->data = nullptr;
  std::vector<npy_intp> dims(shape.begin(), shape.end());
  Ref arr = Ref::steal(PyArray_SimpleNewFromData(static_cast<int>(dims.size()), dims.data(),
                                                 npy_type, data));
  // From here on the owner, not the caller, frees the buffer.
  reinterpret_cast<BufferOwner*>(owner.get())->data = data;
  // SetBaseObject steals the owner reference even on failure.
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(arr.get()), owner.release()) < 0) {
    // The owner reference was already handed over, and the Ref drops the array.
    throw Error{};
  }
  return arr.release();
}

ComplexArray read_complex_array(PyObject* o, int ndim) {
  const char* expected = ndim < 0    ? "numpy.ndarray[complex128]"
                         : ndim == 1 ? "numpy.ndarray[complex128, ndim=1]"
                                     : "numpy.ndarray[complex128, ndim=2]";
  if (!PyArray_Check(o)) raise_cannot_convert(o, expected);
  auto* a = reinterpret_cast<PyArrayObject*>(o);
  // Rejects a dtype other than complex128, the wrong rank when a rank is asked for, and
  // byte-swapped data.
  if (PyArray_TYPE(a) != NPY_CDOUBLE || (ndim >= 0 && PyArray_NDIM(a) != ndim) || !PyArray_ISNOTSWAPPED(a))
    raise_cannot_convert(o, expected);
  ComplexArray out;
  out.owner = Ref::borrow(o);
  out.data = static_cast<const std::complex<double>*>(PyArray_DATA(a));
  const npy_intp* dims = PyArray_DIMS(a);
  const npy_intp* strides = PyArray_STRIDES(a);
  constexpr npy_intp kItem = sizeof(std::complex<double>);
  // Logical indexing through strides needs whole-element steps; contiguous
  // arrays always have them.
  out.c_contiguous = PyArray_IS_C_CONTIGUOUS(a);
  out.f_contiguous = PyArray_IS_F_CONTIGUOUS(a);
  if (ndim < 0) {
    // For any shape, the array is read as one run of all its elements with row_stride 1, cols 1
    // and col_stride 0. This only matches memory when the array is contiguous.
    out.rows = static_cast<intptr_t>(PyArray_SIZE(a));
    out.row_stride = 1;
    return out;
  }
  out.rows = dims[0];
  // Strides are in bytes, so dividing by the 16-byte item size gives element steps. A C-ordered
  // 4x4 array has strides 64 and 16, giving 4 and 1; a Fortran-ordered one gives 1 and 4.
  out.row_stride = strides[0] / kItem;
  if (ndim == 2) {
    out.cols = dims[1];
    // For 1-D arrays, cols stays 1 and col_stride stays 0, so at(r, 0) uses only the row stride.
    out.col_stride = strides[1] / kItem;
  }
  return out;
}

const char* type_name(PyObject* o) {
  const char* full = Py_TYPE(o)->tp_name;
  const char* dot = std::strrchr(full, '.');
  // Keeps the part after the last dot, so "numpy.ndarray" becomes "ndarray".
  return dot ? dot + 1 : full;
}

void raise_cannot_convert(PyObject* o, const char* expected) {
  PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to '%s'", type_name(o), expected);
  throw Error{};
}

core::Matrix unitary_matrix(const ComplexArray& m) {
  // n & (n - 1) is zero only for powers of two: 4 & 3 = 0, but 6 & 5 = 4. Zero is excluded
  // separately.
  if (m.rows != m.cols || m.rows == 0 || (m.rows & (m.rows - 1)) != 0)
    throw core::ValueError(
        core::fmt("Unitary matrix must be square with power-of-2 dimension, got {}x{}", m.rows, m.cols));
  if (!m.contiguous()) raise(PyExc_TypeError, "The given array is not contiguous");
  core::Matrix matrix(m.rows, m.cols);
  for (intptr_t r = 0; r < m.rows; ++r)
    for (intptr_t c = 0; c < m.cols; ++c) matrix(r, c) = m.at(r, c);
  return matrix;
}

}  // namespace zl::py
