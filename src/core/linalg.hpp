// Dense linear-algebra aliases (Eigen).  Matrices are column-major.
#pragma once

#include <Eigen/Core>
#include <complex>

namespace zl::core {

using cd = std::complex<double>;
using cf = std::complex<float>;
using Matrix = Eigen::MatrixXcd;

}  // namespace zl::core
