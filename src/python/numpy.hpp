// NumPy C API for every translation unit of the module; module.cpp alone
// defines ZL_NUMPY_IMPORT and runs import_array().
#pragma once

#include "python/py.hpp"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL zl_numpy_api
#ifndef ZL_NUMPY_IMPORT
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>
