#pragma once
// The 'rpza' compressor: 4x4 blocks of RGB555, each one colour, four colours on a line between
// two ends, or sixteen colours as they are. Every frame stands alone, so every frame is a key
// frame. Our own, because the encoder of Debian's FFmpeg 5.1 overwrites the heap for some
// pictures (a 16x16 test pattern is enough).

#include <cstdint>
#include <vector>

namespace qtml {

// Encodes one picture of RGB555 pixels (bits 14-10 red, 9-5 green, 4-0 blue); `stride` is in
// pixels. Quality 0 to 1023: the higher, the fewer blocks are flattened to one or four colours.
// False when the frame would not fit the format's 24-bit chunk size.
bool EncodeRoadPizza(const std::uint16_t* pixels, std::int32_t stride, std::int32_t width,
                     std::int32_t height, std::uint32_t quality, std::vector<std::uint8_t>& out);

}  // namespace qtml
