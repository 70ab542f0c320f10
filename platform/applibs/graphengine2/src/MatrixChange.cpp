#include "MatrixChange.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// Video-range (Y-16, Cb-128, Cr-128) to RGB by the scaler's own coefficients of `space`, so
// that the change agrees with the scaler's conversions.
Matrix ToRgb(int space) {
  const int* t = sws_getCoefficients(space);  // crv, cbu, cgu, cgv in units of 2^-16
  const double vr = t[0], ub = t[1], ug = t[2], vg = t[3], cy = 65536.0 * 255 / 219;
  return {{{cy, 0, vr}, {cy, -ug, -vg}, {cy, ub, 0}}};
}

Matrix Inverse(const Matrix& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  return r;
}

Matrix Product(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

std::int32_t Fixed(double v, int bits) { return std::int32_t(std::lround(v * (1 << bits))); }

inline std::uint8_t Clip(std::int32_t v) { return std::uint8_t(std::clamp(v, 0, 255)); }

// The 16-bit planes hold 8-bit values times 256.
constexpr std::int32_t kMiddle = 128 << 8;

const std::uint16_t* Row16(const AVFrame* f, int plane, int row) {
  return reinterpret_cast<const std::uint16_t*>(f->data[plane] +
                                                std::ptrdiff_t(row) * f->linesize[plane]);
}

}  // namespace

void CMatrixChange::Set(int fromSpace, int toSpace) {
  const Matrix t = Product(Inverse(ToRgb(toSpace)), ToRgb(fromSpace));
  m_lumaCb = t[0][1];
  m_lumaCr = t[0][2];
  m_cbCb = Fixed(t[1][1], 14);
  m_cbCr = Fixed(t[1][2], 14);
  m_crCb = Fixed(t[2][1], 14);
  m_crCr = Fixed(t[2][2], 14);
}

void CMatrixChange::Term(const SChroma& c, AVFrame* term) const {
  // Into 16-bit steps: a sample less its middle, in 16 bits, times a coefficient in 2^-15 of
  // the 16-bit step over the sample's, within 16 bits too (the term is a fifth of the chroma at
  // most): products the vector units make eight or more at once. Full-range chroma spans 255
  // steps where video range spans 224.
  const double scale = (c.fullRange ? 224.0 / 255.0 : 1.0) * double(1 << 15);
  const std::int16_t kb = std::int16_t(std::lround(m_lumaCb * scale));
  const std::int16_t kr = std::int16_t(std::lround(m_lumaCr * scale));
  const int shift = c.depth - 1;
  const std::int32_t middle = 1 << shift;
  for (int y = 0; y < c.height; ++y) {
    std::uint16_t* out =
        reinterpret_cast<std::uint16_t*>(term->data[0] + std::ptrdiff_t(y) * term->linesize[0]);
    const std::uint8_t* cb = c.cb + std::ptrdiff_t(y) * c.linesize[0];
    const std::uint8_t* cr = c.cr + std::ptrdiff_t(y) * c.linesize[1];
    if (c.depth > 8) {
      const auto* cb16 = reinterpret_cast<const std::uint16_t*>(cb);
      const auto* cr16 = reinterpret_cast<const std::uint16_t*>(cr);
      for (int x = 0; x < c.width; ++x) {
        const std::int16_t b = std::int16_t(cb16[x] - middle), r = std::int16_t(cr16[x] - middle);
        out[x] = std::uint16_t(
            std::clamp(kMiddle + ((kb * b + kr * r + (middle >> 1)) >> shift), 0, 65535));
      }
    } else {
      for (int x = 0; x < c.width; ++x) {
        const std::int16_t b = std::int16_t(cb[x] - 128), r = std::int16_t(cr[x] - 128);
        out[x] = std::uint16_t(std::clamp(kMiddle + ((kb * b + kr * r + 64) >> 7), 0, 65535));
      }
    }
  }
}

void CMatrixChange::Change(const AVFrame* from, const AVFrame* term, AVFrame* to) const {
  const int width = to->width, height = to->height;
  // In 16-bit steps, rounded once into 8-bit steps.
  for (int y = 0; y < height; ++y) {
    const std::uint16_t* luma = Row16(from, 0, y);
    const std::uint16_t* t = Row16(term, 0, y);
    std::uint8_t* out = to->data[0] + std::ptrdiff_t(y) * to->linesize[0];
    for (int x = 0; x < width; ++x)
      out[x] = Clip((std::int32_t(luma[x]) + std::int32_t(t[x]) - kMiddle + 128) >> 8);
  }
  // Each coefficient is under 2, so within 16 bits in 2^-14.
  const std::int16_t bb = std::int16_t(m_cbCb), br = std::int16_t(m_cbCr);
  const std::int16_t rb = std::int16_t(m_crCb), rr = std::int16_t(m_crCr);
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  for (int j = 0; j < chromaHeight; ++j) {
    const std::uint16_t* cbIn = Row16(from, 1, j);
    const std::uint16_t* crIn = Row16(from, 2, j);
    std::uint8_t* cbOut = to->data[1] + std::ptrdiff_t(j) * to->linesize[1];
    std::uint8_t* crOut = to->data[2] + std::ptrdiff_t(j) * to->linesize[2];
    for (int i = 0; i < chromaWidth; ++i) {
      const std::int16_t cb = std::int16_t(cbIn[i] - kMiddle), cr = std::int16_t(crIn[i] - kMiddle);
      cbOut[i] = Clip(128 + ((bb * cb + br * cr + (1 << 21)) >> 22));
      crOut[i] = Clip(128 + ((rb * cb + rr * cr + (1 << 21)) >> 22));
    }
  }
}
