/*
 * Tests, resets and scales 3 x 3 matrices of 16.16 fixed-point numbers and converts between that
 * form and double. Translation sits in the third row. Scaling is worked out in double and goes
 * back to fixed point only at the end, so each entry is rounded once.
 */
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/importers/component.h"

namespace importers {

bool IsPureScale(const MatrixRecord& m) {
  const Fixed(&v)[3][3] = m.matrix;
  // Translation is not looked at; a mirroring (negative) or zero scale fails.
  return v[0][1] == 0 && v[0][2] == 0 && v[1][0] == 0 && v[1][2] == 0 && v[2][2] == fixed1 && v[0][0] > 0 &&
         v[1][1] > 0;
}

bool IsIdentity(const MatrixRecord& m) {
  const Fixed(&v)[3][3] = m.matrix;
  return IsPureScale(m) && v[0][0] == fixed1 && v[1][1] == fixed1 && v[2][0] == 0 && v[2][1] == 0;
}

}  // namespace importers

void SetIdentityMatrix(MatrixRecord* matrix) {
  if (!matrix) return;
  std::memset(matrix, 0, sizeof(*matrix));
  matrix->matrix[0][0] = matrix->matrix[1][1] = matrix->matrix[2][2] = fixed1;
}

void ScaleMatrix(MatrixRecord* matrix, Fixed scaleX, Fixed scaleY, Fixed aboutX, Fixed aboutY) {
  if (!matrix) return;
  double sx = Fix2X(scaleX), sy = Fix2X(scaleY), ax = Fix2X(aboutX), ay = Fix2X(aboutY);
  // Row vectors: the scale about (ax, ay) follows the matrix, M' = M * T(-a) * S * T(a).
  const double scale[3][3] = {{sx, 0, 0}, {0, sy, 0}, {ax - ax * sx, ay - ay * sy, 1}};
  // Kept apart from the matrix, whose old entries the sums still read.
  double result[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += Fix2X(matrix->matrix[r][k]) * scale[k][c];
      result[r][c] = sum;
    }
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) matrix->matrix[r][c] = X2Fix(result[r][c]);
  }
}

Fixed X2Fix(double x) {
  if (std::isnan(x)) return 0;
  double scaled = std::round(x * 65536.0);
  // Limits are tested before the cast, because converting an out-of-range double to an integer is
  // undefined; infinities end here too.
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return Fixed(scaled);
}

double Fix2X(Fixed x) { return double(x) / 65536.0; }
