// A media file's kind as a person reads it: an ISO file by its brand, where the demuxer names the
// whole family "QuickTime / MOV".
#include <gtest/gtest.h>

#include <string>

#include "mediadata2/MediaText.h"

namespace {

// The folder of the sample files is fixed at build time by the macro.
std::string Shared(const std::string& name) {
  return std::string(QUORVANE_SHARED_MEDIA) + "/" + name;
}

TEST(MediaText, AnIsoFileIsNamedByItsBrand) {
  const struct {
    std::string file;
    const char* kind;
  } files[] = {{Shared("mp4_h264_aac.mp4"), "MPEG-4 (MP4)"},
               {Shared("mov_h264_aac_640x428.mov"), "QuickTime movie"},
               {Shared("avi_mpeg4_mp3.avi"), "AVI (Audio Video Interleaved)"}};
  // These go the whole way, from a real file through DescribeMediaFile to the text, so the brand
  // must also be read correctly.
  for (const auto& f : files) {
    SMediaDescription d;
    std::string error;
    ASSERT_TRUE(DescribeMediaFile(f.file, d, error)) << error;
    EXPECT_EQ(FormatText(d), f.kind) << f.file;
  }
  const struct {
    const char* brand;
    const char* kind;
  } brands[] = {{"M4V ", "MPEG-4 video (M4V)"},
                {"M4A ", "MPEG-4 audio (M4A)"},
                {"M4B ", "MPEG-4 audio book (M4B)"},
                {"3gp5", "3GPP"},
                {"3g2a", "3GPP2"},
                {"mp42", "MPEG-4 (MP4)"},
                {"", "QuickTime movie"}};
  // These descriptions are filled in by hand, so no sample file is needed. The demuxer's names are
  // the same in every case and only the brand differs. A brand has four characters, hence the
  // space in "M4V ", and an empty one means a QuickTime movie.
  for (const auto& b : brands) {
    SMediaDescription d;
    d.format = "mov,mp4,m4a,3gp,3g2,mj2";
    d.formatName = "QuickTime / MOV";
    d.brand = b.brand;
    EXPECT_EQ(FormatText(d), b.kind) << "'" << b.brand << "'";
  }
}

}  // namespace
