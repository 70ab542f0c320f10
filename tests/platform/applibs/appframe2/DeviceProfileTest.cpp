#include <gtest/gtest.h>

#include "appframe2/DeviceProfile.h"
#include "ffmpeg/ffMpegCodecs.h"

namespace {

TEST(DeviceProfile, PspPresetsStayWithinWhatThePlayerAccepts) {
  const SDeviceProfile* psp = FindDeviceProfile("psp");
  ASSERT_NE(psp, nullptr);
  EXPECT_EQ(psp->exportFilter, CLSID_ffPspExportFilter);
  EXPECT_EQ(psp->width, 320);
  EXPECT_EQ(psp->height, 240);
  EXPECT_NEAR(psp->frameRate, 29.97, 0.001);
  EXPECT_EQ(psp->RatesFor(EQuality::Normal).video, 768000u);
  EXPECT_EQ(psp->RatesFor(EQuality::Normal).audio, 128000u);
  for (EQuality q : {EQuality::Low, EQuality::Normal, EQuality::High})
    EXPECT_LE(psp->RatesFor(q).video, 768000u);
  EXPECT_FALSE(ParseQuality("medium").has_value());
}

}  // namespace
