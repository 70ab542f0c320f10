// The standard compression components' settings through SCGetInfo and SCSetInfo, saved
// states and settings containers, as the movie encoder and the export data sources use them.

#include "qtml/QuickTime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the whole block, so the bytes outlive the handle. The handle must not be null.
Bytes BytesOf(Handle h) { return Bytes(*h, *h + GetHandleSize(h)); }

// Makes a new handle holding a copy of the bytes; the caller disposes of it.
Handle HandleOf(const Bytes& bytes) {
  Handle h = nullptr;
  PtrToHand(bytes.data(), &h, Size(bytes.size()));
  return h;
}

// Highest byte first, the order of atom fields: 0x1234 is added as 00 00 12 34.
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// The size field counts its own 8-byte header, so a payload of 4 bytes gives 12. Atoms nest by
// passing one as the payload of another. The array type accepts only literals of four characters.
Bytes Atom(const char (&type)[5], const Bytes& payload) {
  Bytes b;
  Put32(b, std::uint32_t(payload.size() + 8));
  Put32(b, QTFourCC(type));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// Gives each test its own image and sound component, so settings do not leak from one test to the
// next.
class StdCompressionSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    m_image = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    m_sound = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubTypeSound);
    // A failure here keeps the test body from running with a null component.
    ASSERT_NE(m_image, nullptr);
    ASSERT_NE(m_sound, nullptr);
  }
  void TearDown() override {
    CloseComponent(m_image);
    CloseComponent(m_sound);
  }
  ComponentInstance m_image = nullptr;
  ComponentInstance m_sound = nullptr;
};

TEST_F(StdCompressionSettings, EachSelectorKeepsWhatWasSet) {
  SCSpatialSettings spatial{kH264CodecType, bestSpeedCodec, 24, 1023};
  // The frame rate is 16.16 fixed point: 0x1DF851 is about 29.97.
  SCTemporalSettings temporal{768, 0x1DF851, 15};
  SCDataRateSettings rate{96000, 33, 768, 768};
  OSType format = kMPEG4AudioFormat;
  UnsignedFixed soundRate = 48000u << 16;
  std::int16_t channels = 1, sampleSize = 16;
  EXPECT_EQ(SCSetInfo(m_image, scSpatialSettingsType, &spatial), noErr);
  EXPECT_EQ(SCSetInfo(m_image, scTemporalSettingsType, &temporal), noErr);
  EXPECT_EQ(SCSetInfo(m_image, scDataRateSettingsType, &rate), noErr);
  EXPECT_EQ(SCSetInfo(m_sound, scSoundCompressionType, &format), noErr);
  EXPECT_EQ(SCSetInfo(m_sound, scSoundSampleRateType, &soundRate), noErr);
  EXPECT_EQ(SCSetInfo(m_sound, scSoundChannelCountType, &channels), noErr);
  EXPECT_EQ(SCSetInfo(m_sound, scSoundSampleSizeType, &sampleSize), noErr);

  // The spatial quality is where the export data source writes it: byte offset 10.
  std::uint8_t record[14] = {};
  // Read into raw bytes to check the layout itself. Two 4-byte fields and a 2-byte depth put the
  // quality at 10, which holds only without padding; natural alignment would move it to 12.
  ASSERT_EQ(SCGetInfo(m_image, scSpatialSettingsType, record), noErr);
  std::uint32_t quality = 0;
  std::memcpy(&quality, record + 10, 4);
  EXPECT_EQ(quality, 1023u);
  SCTemporalSettings t{};
  ASSERT_EQ(SCGetInfo(m_image, scTemporalSettingsType, &t), noErr);
  EXPECT_EQ(t.frameRate, 0x1DF851);
  EXPECT_EQ(t.keyFrameRate, 15);
  // Again read as plain 32-bit integers, so the rate must be first and the frame duration second.
  std::int32_t fields[4] = {};
  ASSERT_EQ(SCGetInfo(m_image, scDataRateSettingsType, fields), noErr);
  EXPECT_EQ(fields[0], 96000);
  EXPECT_EQ(fields[1], 33);
  OSType gotFormat = 0;
  UnsignedFixed gotRate = 0;
  std::int16_t gotChannels = 0, gotSize = 0;
  Boolean vbr = 0;
  EXPECT_EQ(SCGetInfo(m_sound, scSoundCompressionType, &gotFormat), noErr);
  EXPECT_EQ(SCGetInfo(m_sound, scSoundSampleRateType, &gotRate), noErr);
  EXPECT_EQ(SCGetInfo(m_sound, scSoundChannelCountType, &gotChannels), noErr);
  EXPECT_EQ(SCGetInfo(m_sound, scSoundSampleSizeType, &gotSize), noErr);
  // Never set above: the answer follows from the AAC format.
  EXPECT_EQ(SCGetInfo(m_sound, scSoundVBRCompressionOK, &vbr), noErr);
  EXPECT_EQ(gotFormat, kMPEG4AudioFormat);
  EXPECT_EQ(gotRate, 48000u << 16);
  EXPECT_EQ(gotChannels, 1);
  EXPECT_EQ(gotSize, 16);
  EXPECT_EQ(vbr, 1) << "AAC packets vary in size";

  // The three kinds of failure have their own codes: an unknown selector, a null pointer for the
  // data, and a null component.
  EXPECT_EQ(SCGetInfo(m_image, QTFourCC("wdth"), fields), scTypeNotFoundErr);
  EXPECT_EQ(SCSetInfo(m_image, QTFourCC("wdth"), fields), scTypeNotFoundErr);
  EXPECT_EQ(SCGetInfo(m_image, scSpatialSettingsType, nullptr), paramErr);
  EXPECT_EQ(SCSetInfo(m_image, scSpatialSettingsType, nullptr), paramErr);
  EXPECT_EQ(SCGetInfo(nullptr, scSpatialSettingsType, record), invalidComponentID);
}

TEST_F(StdCompressionSettings, ASavedStateRoundTripsAndWinsOverTheSingleSettings) {
  SCSpatialSettings spatial{kMPEG4VisualCodecType, anyCodec, 0, 700};
  SCSetInfo(m_image, scSpatialSettingsType, &spatial);
  SCTemporalSettings temporal{700, 25 << 16, 12};
  SCSetInfo(m_image, scTemporalSettingsType, &temporal);
  Handle state = nullptr;
  // For this selector the data is a handle, passed by address. The call makes it, and the test
  // disposes of it at the end.
  ASSERT_EQ(SCGetInfo(m_image, scSettingsStateType, &state), noErr);
  ASSERT_NE(state, nullptr);
  // A copy taken now, to compare with the state the second component gives.
  Bytes saved = BytesOf(state);

  // Settings made one by one first, then the state: the state is what counts.
  ComponentInstance fresh =
      OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
  // Differs in codec and quality, so a state that was only partly applied would show.
  SCSpatialSettings other{kJPEGCodecType, anyCodec, 0, 100};
  SCSetInfo(fresh, scSpatialSettingsType, &other);
  ASSERT_EQ(SCSetInfo(fresh, scSettingsStateType, &state), noErr);
  SCSpatialSettings got{};
  SCGetInfo(fresh, scSpatialSettingsType, &got);
  EXPECT_EQ(CodecType(got.codecType), kMPEG4VisualCodecType);
  EXPECT_EQ(CodecQ(got.spatialQuality), 700u);
  Handle again = nullptr;
  ASSERT_EQ(SCGetInfo(fresh, scSettingsStateType, &again), noErr);
  // Equal bytes also cover the temporal settings, which are not read back singly.
  EXPECT_EQ(BytesOf(again), saved);

  // A state of garbage is refused and changes nothing.
  Handle garbage = HandleOf({0, 0, 0, 99, 's', 'p', 't', 'l', 1, 2});
  // The atom claims 99 bytes but the handle holds only 10.
  EXPECT_EQ(SCSetInfo(fresh, scSettingsStateType, &garbage), paramErr);
  SCGetInfo(fresh, scSpatialSettingsType, &got);
  EXPECT_EQ(CodecType(got.codecType), kMPEG4VisualCodecType);
  DisposeHandle(garbage);
  Handle none = nullptr;
  // No handle at all has its own error, apart from a handle with bad contents.
  EXPECT_EQ(SCSetInfo(fresh, scSettingsStateType, &none), nilHandleErr);
  DisposeHandle(state);
  DisposeHandle(again);
  CloseComponent(fresh);
}

// Both components are given an image and a sound setting, since each is expected to accept and
// save either kind.
TEST_F(StdCompressionSettings, AContainerRoundTripsIntoAFreshComponent) {
  for (ComponentInstance ci : {m_image, m_sound}) {
    SCSpatialSettings spatial{kH264CodecType, anyCodec, 0, 900};
    SCSetInfo(ci, scSpatialSettingsType, &spatial);
    OSType format = kIMACompression;
    SCSetInfo(ci, scSoundCompressionType, &format);
    QTAtomContainer settings = nullptr;
    ASSERT_EQ(SCGetSettingsAsAtomContainer(ci, &settings), noErr);
    // The subtype matches the source, so like is compared with like.
    ComponentInstance fresh = OpenDefaultComponent(
        StandardCompressionType,
        ci == m_image ? StandardCompressionSubType : StandardCompressionSubTypeSound);
    ASSERT_EQ(SCSetSettingsFromAtomContainer(fresh, settings), noErr);
    QTAtomContainer again = nullptr;
    ASSERT_EQ(SCGetSettingsAsAtomContainer(fresh, &again), noErr);
    // Comparing the bytes covers every setting saved, not just the two made here.
    EXPECT_EQ(BytesOf(again), BytesOf(settings));
    QTDisposeAtomContainer(settings);
    QTDisposeAtomContainer(again);
    CloseComponent(fresh);
  }
}

TEST_F(StdCompressionSettings, AnExportComponentsContainerGivesItsCodecRateAndSound) {
  // What a movie export component gives: its own atoms, with the settings atoms grouped.
  Bytes sptl = {'a', 'v', 'c', '1', 0, 0, 0, 0, 0, 0, 0, 0, 3, 0};
  // Big-endian fields, like the quality above, which ends in 3, 0 and so reads 0x300. The first
  // field here, 0x10000000, must come back as kDeviceDataRate, and the second as 33.
  Bytes drat = {0x10, 0, 0, 0, 0, 0, 0, 33, 0, 0, 2, 0, 0, 0, 2, 0};
  // An atom that is no setting comes first, so the reader has to pass over it to find the groups.
  Bytes container = Atom("vers", {0, 0, 0, 1});
  Bytes video = Atom("vide", [&] {
    Bytes b = Atom("sptl", sptl);
    Bytes d = Atom("drat", drat);
    b.insert(b.end(), d.begin(), d.end());
    return b;
  }());
  Bytes sound = Atom("soun", Atom("ssct", {'m', 'p', '4', 'a'}));
  container.insert(container.end(), video.begin(), video.end());
  container.insert(container.end(), sound.begin(), sound.end());
  Handle h = HandleOf(container);
  // Both components read the whole container, whichever group their own settings are in.
  for (ComponentInstance ci : {m_image, m_sound}) {
    ASSERT_EQ(SCSetSettingsFromAtomContainer(ci, h), noErr);
    SCSpatialSettings spatial{};
    SCGetInfo(ci, scSpatialSettingsType, &spatial);
    EXPECT_EQ(CodecType(spatial.codecType), kH264CodecType);
    EXPECT_EQ(CodecQ(spatial.spatialQuality), 0x300u);
    SCDataRateSettings rate{};
    SCGetInfo(ci, scDataRateSettingsType, &rate);
    EXPECT_EQ(rate.dataRate, kDeviceDataRate);
    EXPECT_EQ(rate.frameDuration, 33);
    OSType format = 0;
    SCGetInfo(ci, scSoundCompressionType, &format);
    EXPECT_EQ(format, kMPEG4AudioFormat);
  }
  DisposeHandle(h);

  // Garbage is refused and leaves the settings as they were.
  for (Bytes garbage : {Bytes{1, 2, 3}, Bytes{0, 0, 0, 7, 'x', 'x', 'x', 'x'},
                        Atom("vide", Atom("sptl", {1, 2, 3}))}) {
    // The three cases are data shorter than an atom header, a size of 7 that is less than the
    // header's own 8, and sound nesting around a 'sptl' payload of 3 bytes where 14 are expected.
    Handle g = HandleOf(garbage);
    EXPECT_EQ(SCSetSettingsFromAtomContainer(m_image, g), paramErr);
    DisposeHandle(g);
  }
  // Still the codec from the container read before the loop.
  SCSpatialSettings spatial{};
  SCGetInfo(m_image, scSpatialSettingsType, &spatial);
  EXPECT_EQ(CodecType(spatial.codecType), kH264CodecType);
  EXPECT_EQ(SCSetSettingsFromAtomContainer(m_image, nullptr), nilHandleErr);
  // Starts non-null to show that the failing call clears it, so a caller cannot take an old value
  // for a container.
  QTAtomContainer out = reinterpret_cast<QTAtomContainer>(1);
  EXPECT_EQ(SCGetSettingsAsAtomContainer(nullptr, &out), invalidComponentID);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
