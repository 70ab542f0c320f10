/*
 * Walks the picture in 4x4 blocks, row by row, and gives each block the shortest form whose error
 * the quality allows. EncodeBlock tries one colour, then a four-colour palette, then falls back to
 * the sixteen pixels, and CBlockWriter appends the result. The writer lives for one frame and
 * remembers the current one-colour run, so that equal neighbours share an opcode.
 */
#include "RoadPizzaEncoder.h"

#include <algorithm>
#include <array>

namespace qtml {
namespace {

struct CRgb {
  int r, g, b;
};

CRgb Split(std::uint16_t c) { return {(c >> 10) & 31, (c >> 5) & 31, c & 31}; }

// Components must lie within 0 to 31; the top bit then stays clear, which Sixteen relies on.
std::uint16_t Join(const CRgb& c) { return std::uint16_t((c.r << 10) | (c.g << 5) | c.b); }

int Distance(const CRgb& a, const CRgb& b) {
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

using CBlock = std::array<CRgb, 16>;

// The two stored ends and the two colours a reader puts between them, in index order: index 0
// is the second stored colour, index 3 the first.
std::array<CRgb, 4> Palette(const CRgb& a, const CRgb& b) {
  // Weights of 11 and 21 out of 32, rounded down. Ends of 31 and 0 give 0, 10, 20 and 31 for
  // indices 0 to 3.
  auto mix = [](int x, int y) { return (x * 11 + y * 21) >> 5; };
  return {b, CRgb{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)},
          CRgb{mix(b.r, a.r), mix(b.g, a.g), mix(b.b, a.b)}, a};
}

class CBlockWriter {
 public:
  explicit CBlockWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

  void Single(std::uint16_t colour) {
    // A repeat only raises the count in the opcode already written: three equal blocks turn 0xA0
    // into 0xA2 and store the colour once. The count less one has five bits, so a 33rd block
    // starts a new opcode.
    if (m_run > 0 && m_runColour == colour && m_run < 32) {
      ++m_run;
      m_out[m_runAt] = std::uint8_t(0xA0 | (m_run - 1));
      return;
    }
    m_runAt = m_out.size();
    m_out.push_back(0xA0);
    Put16(m_out, colour);
    m_run = 1;
    m_runColour = colour;
  }

  void Four(std::uint16_t a, std::uint16_t b, const std::array<std::uint8_t, 4>& rows) {
    // Ends the run, because a later equal colour must not extend an opcode that other data now
    // follows.
    m_run = 0;
    m_out.push_back(0xC0);
    Put16(m_out, a);
    Put16(m_out, b);
    m_out.insert(m_out.end(), rows.begin(), rows.end());
  }

  // Sixteen colours, each with its top bit clear, which is what tells them apart.
  void Sixteen(const CBlock& block) {
    m_run = 0;
    for (const CRgb& c : block) Put16(m_out, Join(c));
  }

 private:
  std::vector<std::uint8_t>& m_out;
  size_t m_runAt = 0;
  int m_run = 0;
  std::uint16_t m_runColour = 0;
};

void EncodeBlock(const CBlock& block, int flatRange, int maxError, CBlockWriter& w) {
  CRgb lo{31, 31, 31}, hi{0, 0, 0}, sum{0, 0, 0};
  for (const CRgb& c : block) {
    lo = {std::min(lo.r, c.r), std::min(lo.g, c.g), std::min(lo.b, c.b)};
    hi = {std::max(hi.r, c.r), std::max(hi.g, c.g), std::max(hi.b, c.b)};
    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
  }
  int range = std::max({hi.r - lo.r, hi.g - lo.g, hi.b - lo.b});
  if (range <= flatRange) {
    w.Single(Join({(sum.r + 8) / 16, (sum.g + 8) / 16, (sum.b + 8) / 16}));
    return;
  }
  // The ends: the pixels furthest apart along the component that varies most.
  auto key = [&](const CRgb& c) {
    if (range == hi.r - lo.r) return c.r * 4 + c.g * 2 + c.b;
    if (range == hi.g - lo.g) return c.g * 4 + c.r * 2 + c.b;
    return c.b * 4 + c.g * 2 + c.r;
  };
  auto [low, high] = std::minmax_element(
      block.begin(), block.end(), [&](const CRgb& x, const CRgb& y) { return key(x) < key(y); });
  std::array<CRgb, 4> palette = Palette(*high, *low);
  std::array<std::uint8_t, 4> rows{};
  int worst = 0;
  for (int i = 0; i < 16; ++i) {
    int best = 0, bestDistance = Distance(block[i], palette[0]);
    for (int k = 1; k < 4; ++k) {
      int d = Distance(block[i], palette[k]);
      if (d < bestDistance) best = k, bestDistance = d;
    }
    worst = std::max(worst, bestDistance);
    // Two bits a pixel, the leftmost pixel highest: pixel 5 goes into rows[1], shifted left by 4.
    rows[i / 4] = std::uint8_t(rows[i / 4] | (best << (6 - 2 * (i % 4))));
  }
  // One pixel past the limit is enough to store the block as it is, in 32 bytes instead of 9.
  if (worst > maxError)
    w.Sixteen(block);
  else
    w.Four(Join(*high), Join(*low), rows);
}

}  // namespace

bool EncodeRoadPizza(const std::uint16_t* pixels, std::int32_t stride, std::int32_t width,
                     std::int32_t height, std::uint32_t quality, std::vector<std::uint8_t>& out) {
  int loss = int(1023 - std::min<std::uint32_t>(quality, 1023));
  // flatRange limits a component's spread, maxError a squared distance. Quality 1023 gives 0 and
  // 2, quality 0 gives 4 and 42.
  int flatRange = loss * 4 / 1023;
  int maxError = 2 + loss * 40 / 1023;
  out.assign({0xE1, 0, 0, 0});
  CBlockWriter w(out);
  for (std::int32_t by = 0; by < height; by += 4) {
    for (std::int32_t bx = 0; bx < width; bx += 4) {
      CBlock block;
      // Blocks over the picture's edge repeat its last row and column.
      for (int i = 0; i < 16; ++i) {
        std::int32_t x = std::min(bx + i % 4, width - 1), y = std::min(by + i / 4, height - 1);
        block[i] = Split(pixels[size_t(y) * size_t(stride) + size_t(x)]);
      }
      EncodeBlock(block, flatRange, maxError, w);
    }
  }
  size_t size = out.size();
  if (size > 0xFFFFFF) return false;
  // The size includes the 4-byte header and is known only now, so it replaces the zeros written at
  // the start.
  out[1] = std::uint8_t(size >> 16), out[2] = std::uint8_t(size >> 8), out[3] = std::uint8_t(size);
  return true;
}

}  // namespace qtml
