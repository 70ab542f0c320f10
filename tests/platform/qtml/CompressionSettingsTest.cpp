// The settings atoms of the standard compression components: written, read back, found
// inside a movie export component's own container, and malformed containers refused.

#include "CompressionSettings.h"
#include "Handles.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using qtml::CCompressionSettings;
using Bytes = std::vector<std::uint8_t>;

// Builds atom containers byte by byte and checks how compression settings are written into them
// and read back. Put32 writes the most significant byte first; Atom and Join use it to make sound
// containers and broken ones. Sample gives one filled set of settings, and ExpectEqual compares
// two sets field by field. Reading works on top of the settings passed in: parts the container
// lacks stay as they were, and a refused container changes nothing.
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}

Bytes Atom(std::uint32_t type, const Bytes& payload) {
  Bytes b;
  // The size counts its own 8-byte header too: a payload of 14 bytes gives 22, and an empty one
  // gives 8.
  Put32(b, std::uint32_t(payload.size() + 8));
  Put32(b, type);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

CCompressionSettings Sample() {
  CCompressionSettings s;
  s.spatial = {QTFourCC("avc1"), bestFidelityCodec, 24, 768};
  s.temporal = {512, 0x1DF851, 15};
  s.dataRate = {96000, 33, 256, 128};
  s.soundFormat = QTFourCC("mp4a");
  // The rate sits in the upper 16 bits. The unsigned literal matters, because 48000 shifted by 16
  // is 3,145,728,000, more than a signed 32-bit value holds.
  s.soundRate = 48000u << 16;
  s.soundChannels = 2;
  s.soundSampleSize = 16;
  return s;
}

void ExpectEqual(const CCompressionSettings& a, const CCompressionSettings& b) {
  EXPECT_EQ(CodecType(a.spatial.codecType), CodecType(b.spatial.codecType));
  EXPECT_EQ(CodecComponent(a.spatial.codec), CodecComponent(b.spatial.codec));
  EXPECT_EQ(std::int16_t(a.spatial.depth), std::int16_t(b.spatial.depth));
  EXPECT_EQ(CodecQ(a.spatial.spatialQuality), CodecQ(b.spatial.spatialQuality));
  EXPECT_EQ(a.temporal.temporalQuality, b.temporal.temporalQuality);
  EXPECT_EQ(a.temporal.frameRate, b.temporal.frameRate);
  EXPECT_EQ(a.temporal.keyFrameRate, b.temporal.keyFrameRate);
  EXPECT_EQ(a.dataRate.dataRate, b.dataRate.dataRate);
  EXPECT_EQ(a.dataRate.frameDuration, b.dataRate.frameDuration);
  EXPECT_EQ(a.dataRate.minSpatialQuality, b.dataRate.minSpatialQuality);
  EXPECT_EQ(a.dataRate.minTemporalQuality, b.dataRate.minTemporalQuality);
  EXPECT_EQ(a.soundFormat, b.soundFormat);
  EXPECT_EQ(a.soundRate, b.soundRate);
  EXPECT_EQ(a.soundChannels, b.soundChannels);
  EXPECT_EQ(a.soundSampleSize, b.soundSampleSize);
}

TEST(CompressionSettings, RoundTripsThroughAContainer) {
  Bytes bytes;
  qtml::AppendSettingsAtoms(Sample(), qtml::kSettingsAll, bytes);
  CCompressionSettings read;
  ASSERT_TRUE(qtml::ReadSettingsAtoms(bytes, read));
  ExpectEqual(read, Sample());

  // Written again, the same bytes.
  Bytes again;
  qtml::AppendSettingsAtoms(read, qtml::kSettingsAll, again);
  // Comparing the bytes as well would show a difference in anything that ExpectEqual does not look
  // at.
  EXPECT_EQ(again, bytes);
}

TEST(CompressionSettings, AtomsAreBigEndianWithQualityAtItsPlace) {
  Bytes bytes;
  qtml::AppendSettingsAtoms(Sample(), qtml::kSettingsPicture, bytes);
  // Three atoms, each with an 8-byte header, and payloads of 14, 12 and 16 bytes: 66 in all.
  ASSERT_EQ(bytes.size(), 8u + 14 + 8 + 12 + 8 + 16);
  // The first atom is 22 bytes long. After size and type come the codec type, four bytes of codec,
  // two of depth (24) and four of quality, where 0, 0, 3, 0 is 768.
  Bytes sptl(bytes.begin(), bytes.begin() + 22);
  EXPECT_EQ(sptl, (Bytes{0,   0,    0,    22,   's',  'p', 't', 'l', 'a', 'v', 'c',
                         '1', 0xFF, 0xFF, 0xFF, 0xFE, 0,   24,  0,   0,   3,   0}));
}

TEST(CompressionSettings, OnlyTheChosenPartsAreWrittenAndTheRestStays) {
  Bytes sound;
  qtml::AppendSettingsAtoms(Sample(), qtml::kSettingsSound, sound);
  CCompressionSettings read;
  // Set beforehand to a value Sample does not use; the sound container has no picture atom, so it
  // must still be there after the read.
  read.spatial.codecType = QTFourCC("rpza");
  ASSERT_TRUE(qtml::ReadSettingsAtoms(sound, read));
  EXPECT_EQ(read.soundFormat, QTFourCC("mp4a"));
  EXPECT_EQ(CodecType(read.spatial.codecType), QTFourCC("rpza"));
}

TEST(CompressionSettings, AnExportContainerGivesItsGroupsAndKeepsItsOwnAtomsAside) {
  Bytes picture, sound;
  qtml::AppendSettingsAtoms(Sample(), qtml::kSettingsPicture, picture);
  qtml::AppendSettingsAtoms(Sample(), qtml::kSettingsSound, sound);
  // The component's own atoms, of types this reader does not know, around and inside.
  Bytes container = Join({Atom(QTFourCC("vers"), {0, 1}), Atom(QTFourCC("vide"), picture),
                          Atom(QTFourCC("soun"), Join({Atom(QTFourCC("xtra"), {9}), sound})),
                          Atom(QTFourCC("fast"), {})});
  CCompressionSettings read;
  ASSERT_TRUE(qtml::ReadSettingsAtoms(container, read));
  ExpectEqual(read, Sample());
}

TEST(CompressionSettings, MalformedContainersAreRefusedAndChangeNothing) {
  Bytes good;
  qtml::AppendSettingsAtoms(Sample(), qtml::kSettingsAll, good);
  // The picture atom's payload is 14 bytes when written, so 13 is one too few.
  Bytes shortSptl = Atom(QTFourCC("sptl"), Bytes(13, 0));
  Bytes longSsct = Atom(QTFourCC("ssct"), Bytes(5, 0));
  Bytes pastEnd = good;
  // Byte 3 is the lowest byte of the first big-endian size, so the next header would be read from
  // one byte too far.
  pastEnd[3] += 1;  // the first atom claims one byte more than follows before the next
  Bytes truncated(good.begin(), good.end() - 1);
  // A size of 4 is less than the 8-byte header it belongs to.
  Bytes tinySize = {0, 0, 0, 4, 's', 's', 'c', 't'};
  // Six bytes, which is not even a whole header.
  Bytes header = {0, 0, 0, 8, 's', 's'};
  // The inner atom claims 40 bytes where its group holds only 8.
  Bytes groupOverflow = Atom(QTFourCC("vide"), Bytes{0, 0, 0, 40, 's', 'p', 't', 'l'});
  for (const Bytes& bad :
       {shortSptl, longSsct, pastEnd, Join({good, truncated}), truncated, tinySize, header,
        groupOverflow, Join({good, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'j', 'u', 'n', 'k'}})}) {
    CCompressionSettings read = Sample();
    // The good atoms carry a quality of 768, so finding 7 afterwards shows that none was applied,
    // even where complete settings stand before the broken part.
    read.spatial.spatialQuality = 7;
    EXPECT_FALSE(qtml::ReadSettingsAtoms(bad, read)) << bad.size();
    EXPECT_EQ(CodecQ(read.spatial.spatialQuality), 7u) << "left as it was";
  }
  CCompressionSettings read;
  EXPECT_TRUE(qtml::ReadSettingsAtoms({}, read)) << "an empty container holds no settings";
}

TEST(CompressionSettings, HandlesCarryTheContainer) {
  Handle h = qtml::NewSettingsContainer(Sample(), qtml::kSettingsAll);
  ASSERT_NE(h, nullptr);
  CCompressionSettings read;
  EXPECT_EQ(qtml::ReadSettingsContainer(h, read), noErr);
  ExpectEqual(read, Sample());
  // Three bytes are too few for an atom header. Bad contents give paramErr, while a disposed or
  // null handle gives nilHandleErr.
  qtml::HandleAssign(h, Bytes{1, 2, 3});
  EXPECT_EQ(qtml::ReadSettingsContainer(h, read), paramErr);
  qtml::HandleDispose(h);
  EXPECT_EQ(qtml::ReadSettingsContainer(h, read), nilHandleErr);
  EXPECT_EQ(qtml::ReadSettingsContainer(nullptr, read), nilHandleErr);
}

}  // namespace
