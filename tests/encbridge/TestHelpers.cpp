/*
 * Passes the caller's sizes and rates, with bit rates fixed here, to the shared settings
 * functions, so tests and exporter configure encoders alike.
 */
#include "TestHelpers.h"

namespace encbridge_test {

void ConfigureVideo(EBCodecContext* c, int width, int height, double fps, bool globalHeader) {
  VideoCodecParameters p;
  p.bitRate = 1000000;
  p.width = width;
  p.height = height;
  p.frameRate = fps;
  p.globalHeader = globalHeader;
  ffConfigureVideoCodec(c, p);
}

void ConfigureAudio(EBCodecContext* c, int rate, int channels) {
  ffConfigureAudioCodec(c, {EB_CODEC_ID_AAC, 96000, rate, channels});
}

}  // namespace encbridge_test
