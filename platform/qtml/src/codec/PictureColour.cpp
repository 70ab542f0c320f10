/*
 * Settles what colour the coded pictures are labelled with and which scaler matrices lead there
 * from the source, then passes the labels on. ChoosePictureColour makes the decision, NameColour
 * copies it into the encoder's context, and ColourExtension reads the context back, so it belongs
 * after NameColour.
 */
#include "PictureColour.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace qtml {
namespace {

// H.273's code 2 means unspecified. Code 0 counts as unstated too, so matrix 0 (identity, for RGB)
// is not taken over from a YUV source.
bool Stated(int code) { return code != 0 && code != 2; }

int ScalerSpace(int matrix) {
  switch (matrix) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      return SWS_CS_ITU601;
  }
}

SPictureColour ByHeight(bool hd) {
  SPictureColour c;
  c.matrix = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  c.primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
  c.transfer = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
  return c;
}

}  // namespace

SPictureColour ChoosePictureColour(OSType sourceFormat, const SQTColour& s, int sourceHeight,
                                   int outputHeight) {
  if (!IsYUV420PixelFormat(sourceFormat)) {
    SPictureColour c = ByHeight(outputHeight >= 720);
    c.sourceSpace = c.outputSpace = ScalerSpace(c.matrix);
    return c;
  }
  const int byHeight = sourceHeight >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  const int matrix = Stated(s.matrix) ? int(s.matrix) : byHeight;
  SPictureColour c;
  // A 1080-line BT.709 source made 480 lines high is labelled BT.601 and gets differing scaler
  // spaces. A 576-line source that states BT.709 keeps it.
  if (matrix == AVCOL_SPC_BT709 && sourceHeight >= 720 && outputHeight < 720) {
    c = ByHeight(false);
  } else {
    const bool hd = matrix == AVCOL_SPC_BT709;
    c.matrix = matrix;
    c.primaries = Stated(s.primaries) ? int(s.primaries) : ByHeight(hd).primaries;
    c.transfer = Stated(s.transfer) ? int(s.transfer) : ByHeight(hd).transfer;
  }
  c.sourceSpace = ScalerSpace(matrix);
  c.outputSpace = ScalerSpace(c.matrix);
  return c;
}

void NameColour(const SPictureColour& colour, AVCodecContext* c) {
  c->colorspace = AVColorSpace(colour.matrix);
  c->color_primaries = AVColorPrimaries(colour.primaries);
  c->color_trc = AVColorTransferCharacteristic(colour.transfer);
}

std::vector<std::uint8_t> ColourExtension(const AVCodecContext* c) {
  // ISO's kind, which adds the range: not every codec's stream says it.
  std::vector<std::uint8_t> payload = {'n', 'c', 'l', 'x'};
  // The order is fixed by 'nclx': primaries, transfer, matrix, each 16 bits big-endian. The range
  // flag is the top bit of the last byte, which makes 11 bytes in all.
  for (int code : {int(c->color_primaries), int(c->color_trc), int(c->colorspace)}) {
    payload.push_back(std::uint8_t(code >> 8));
    payload.push_back(std::uint8_t(code));
  }
  payload.push_back(c->color_range == AVCOL_RANGE_JPEG ? 0x80 : 0);
  return payload;
}

}  // namespace qtml
