#pragma once
// What the numbers of a YUV picture mean: its matrix, primaries, transfer and range, in the
// codes of ITU-T H.273 (which FFmpeg, MP4's 'colr' and H.264's VUI share). A format
// announces them in the DirectShow way, VIDEOINFOHEADER2's control flags with
// AMCONTROL_COLORINFO_PRESENT and DXVA's extended format above the flags' low byte; they
// travel beside the video format to the engines. RGB pictures carry none.

#include <cstddef>
#include <cstdint>

#include "win32/WinTypes.h"

struct VideoColour {
  // H.273 codes; 0 where the format names none.
  std::uint8_t matrix = 0;     // 1 BT.709, 5 BT.470BG, 6 SMPTE 170M (BT.601), 7 SMPTE 240M
  std::uint8_t primaries = 0;  // 1 BT.709, 5 BT.470BG, 6 SMPTE 170M, 7 SMPTE 240M
  std::uint8_t transfer = 0;   // 1 BT.709, 4 BT.470M, 5 BT.470BG, 6 SMPTE 170M, 7 SMPTE 240M
  enum class ERange : std::uint8_t { unknown, video, full } range = ERange::unknown;

  bool IsKnown() const { return matrix != 0 || primaries != 0 || transfer != 0; }
  bool operator==(const VideoColour&) const = default;
};

inline constexpr DWORD AMCONTROL_USED = 0x00000001;
inline constexpr DWORD AMCONTROL_COLORINFO_PRESENT = 0x00000080;

namespace video_colour {

// DXVA_ExtendedFormat above the control flags' low byte: chroma siting (4 bits), nominal
// range (3), transfer matrix (3), lighting (4), primaries (5), transfer function (5).
constexpr int kRangeShift = 12, kMatrixShift = 15, kPrimariesShift = 22, kTransferShift = 27;

struct SPair {
  std::uint8_t dxva;
  std::uint8_t h273;
};

// DXVA's values and the H.273 codes they stand for.
constexpr SPair kMatrices[] = {{1, 1}, {2, 6}, {3, 7}};
constexpr SPair kPrimaries[] = {{2, 1}, {3, 4}, {4, 5}, {5, 6}, {6, 7}};
constexpr SPair kTransfers[] = {{4, 4}, {5, 1}, {6, 7}, {8, 5}};

template <size_t N>
constexpr std::uint8_t ToH273(const SPair (&table)[N], DWORD dxva) {
  for (const SPair& p : table)
    if (p.dxva == dxva) return p.h273;
  return 0;
}

template <size_t N>
constexpr DWORD ToDxva(const SPair (&table)[N], std::uint8_t h273) {
  for (const SPair& p : table)
    if (p.h273 == h273) return p.dxva;
  return 0;
}

}  // namespace video_colour

// The colour a VIDEOINFOHEADER2's control flags announce; none without
// AMCONTROL_COLORINFO_PRESENT.
inline VideoColour VideoColourFromControlFlags(DWORD flags) {
  using namespace video_colour;
  VideoColour c;
  if ((flags & AMCONTROL_COLORINFO_PRESENT) == 0) return c;
  c.matrix = ToH273(kMatrices, (flags >> kMatrixShift) & 0x7);
  c.primaries = ToH273(kPrimaries, (flags >> kPrimariesShift) & 0x1F);
  c.transfer = ToH273(kTransfers, (flags >> kTransferShift) & 0x1F);
  // DXVA has one transfer for BT.709 and BT.601, which are one curve; standard-definition
  // primaries name it as their own system does.
  if (c.transfer == 1 && (c.primaries == 5 || c.primaries == 6)) c.transfer = 6;
  switch ((flags >> kRangeShift) & 0x7) {
    case 1:
      c.range = VideoColour::ERange::full;
      break;
    case 2:
      c.range = VideoColour::ERange::video;
      break;
    default:
      break;
  }
  return c;
}

// The control flags that announce `colour` (0 when it names nothing).
inline DWORD ControlFlagsFromVideoColour(const VideoColour& c) {
  using namespace video_colour;
  if (!c.IsKnown() && c.range == VideoColour::ERange::unknown) return 0;
  // BT.470BG and SMPTE 170M are one matrix, which DXVA names BT.601; so are the two
  // transfers, its BT.709.
  const std::uint8_t matrix = c.matrix == 5 ? 6 : c.matrix;
  const std::uint8_t transfer = c.transfer == 6 ? 1 : c.transfer;
  DWORD range = c.range == VideoColour::ERange::full    ? 1
                : c.range == VideoColour::ERange::video ? 2
                                                        : 0;
  return AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT | range << kRangeShift |
         ToDxva(kMatrices, matrix) << kMatrixShift |
         ToDxva(kPrimaries, c.primaries) << kPrimariesShift |
         ToDxva(kTransfers, transfer) << kTransferShift;
}
