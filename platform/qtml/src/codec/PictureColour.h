#pragma once
// The colour an encoder's pictures are named with, and the scaler's matrices for it. RGB says
// nothing: pictures made from it go by their height, as players assume untagged pictures
// (BT.709 from 720 lines, BT.601 below). A YUV source keeps its own colour (unstated, by its
// height), but for an HD picture made smaller than 720 lines, which is converted to BT.601.

#include "qtml/QTPictures.h"

#include <cstdint>
#include <vector>

struct AVCodecContext;

namespace qtml {

struct SPictureColour {
  int matrix = 0;  // H.273 codes, as FFmpeg's
  int primaries = 0;
  int transfer = 0;
  int sourceSpace = 0;  // the scaler's matrix of the source, and of the pictures made
  int outputSpace = 0;
};

// For pictures of `sourceFormat` (a GWorld pixel format, 'y420' or 'f420' for YUV) of
// `sourceHeight` lines, made `outputHeight` lines high.
SPictureColour ChoosePictureColour(OSType sourceFormat, const SQTColour& source, int sourceHeight,
                                   int outputHeight);
// Names the colour in the encoder's context, so that its stream and the file carry it.
void NameColour(const SPictureColour& colour, AVCodecContext* context);
// The payload of an image description's 'colr' extension naming the context's colour and
// range (of kind 'nclx').
std::vector<std::uint8_t> ColourExtension(const AVCodecContext* context);

}  // namespace qtml
