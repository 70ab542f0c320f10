/*
 * Takes one scaled picture from the middle of a video file as a QImage. It probes the file, opens
 * a decoder for RGB32, seeks, decodes a single frame and turns its rows over; `picture` is
 * assigned only when all of that has worked.
 */
#include "graphengine2/SourcePicture.h"

#include <cstring>
#include <vector>

#include "FfUtil.h"
#include "MediaFileProbe.h"
#include "VideoDecoder.h"

bool GrabSourcePicture(const std::string& path, int largestWidth, QImage& picture,
                       std::string& error, const std::atomic<bool>* stop) {
  std::atomic<bool> never{false};
  // Without a caller's flag the callback watches `never`, which is declared before the decoder and
  // so outlives it.
  const AVIOInterruptCB interrupt{FfFlagSet, const_cast<std::atomic<bool>*>(stop ? stop : &never)};
  SMediaFileInfo info;
  if (!ProbeMediaFile(path, info, error, &interrupt)) return false;
  if (!info.HasVideo() || info.displayWidth <= 0 || info.displayHeight <= 0) {
    error = "it has no pictures";
    return false;
  }
  SVideoOutput output;
  output.subtype = EVideoSubtype::RGB32;
  output.width = std::min(info.displayWidth, largestWidth) & ~1;
  // Clearing the lowest bit makes both sides even. 1920x1080 with a limit of 641 gives 640x360; a
  // 1000x3 strip at width 320 would come to 0 and is raised to 2.
  output.height = std::max((info.displayHeight * output.width / info.displayWidth) & ~1, 2);
  output.fill = true;
  CVideoDecoder decoder;
  if (!decoder.Open(info, output, error, &interrupt)) return false;
  // The middle, or the first picture of a file of unknown length.
  if (info.duration > 0 && !decoder.Seek(info.duration / 2)) {
    error = "it cannot be read halfway";
    return false;
  }
  const SVideoLayout& layout = decoder.Layout();
  std::vector<std::uint8_t> frame(layout.imageSize);
  std::int64_t start = 0, end = 0;
  if (decoder.Next(frame, start, end) != EDecodeResult::Sample) {
    error = "no picture of it can be decoded";
    return false;
  }
  // RGB rows come bottom-up, as Windows decoders give them.
  QImage image(layout.width, layout.height, QImage::Format_RGB32);
  // At height 360, image row 0 comes from decoded row 359. Rows are copied singly because the two
  // sides may pad them differently.
  for (int y = 0; y < layout.height; ++y)
    std::memcpy(image.scanLine(y), frame.data() + layout.rowBytes[0] * (layout.height - 1 - y),
                static_cast<std::size_t>(layout.width) * 4);
  picture = std::move(image);
  return true;
}
