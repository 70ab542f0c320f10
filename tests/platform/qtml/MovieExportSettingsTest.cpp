// The movie export components as components: how they are found, their settings container
// (round trip, refusal, what standard compression reads from it, what it changes in the file),
// the dialog without a display, and the calls' refusals.

#include "ExportTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace qtmltest;

namespace {

// Exercises the movie export components through their settings containers, their error codes and
// the files they write. Containers travel as plain byte vectors: the helpers below get them from a
// standard compression component or an exporter, and SetSettings wraps them in a handle again for
// the call. Many tests take SettingsOf before and after a call, so that a refusal can be shown to
// have changed nothing. The last ones pass a container on to Export and look for its effect in the
// finished file. This list is what the loops run over.
const OSType kSubtypes[] = {QTFourCC("3gpp"), QTFourCC("mpg4"), QTFourCC("MooV"), QTFourCC("M4V "),
                            QTFourCC("M4VP"), QTFourCC("M4VH"), QTFourCC("AIFF")};

// The caller disposes of the handle. An empty vector gives a handle of size 0 and skips the copy,
// since data() may then be null.
Handle HandleOf(const std::vector<std::uint8_t>& bytes) {
  Handle h = NewHandle(Size(bytes.size()));
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// The handle is gone as soon as the call returns, so a later SettingsOf also shows that the
// component kept what it needs and not the handle.
ComponentResult SetSettings(ComponentInstance c, const std::vector<std::uint8_t>& bytes) {
  Handle h = HandleOf(bytes);
  ComponentResult r = MovieExportSetSettingsFromAtomContainer(c, h);
  DisposeHandle(h);
  return r;
}

// A settings container as standard compression writes it, after one SCSetInfo.
template <typename T>
std::vector<std::uint8_t> CompressionSettings(OSType subtype, OSType selector, T value) {
  // `value` is passed on as an untyped pointer, so T must be the very type the selector expects:
  // std::int16_t for 'sscc', OSType for 'ssct'. A wider or narrower type would compile and be
  // misread.
  ComponentInstance sc = OpenDefaultComponent(QTFourCC("scdi"), subtype);
  EXPECT_NE(sc, nullptr);
  EXPECT_EQ(SCSetInfo(sc, selector, &value), noErr);
  QTAtomContainer container = nullptr;
  EXPECT_EQ(SCGetSettingsAsAtomContainer(sc, &container), noErr);
  // Copied out before the container is disposed of, so the returned bytes depend on no handle.
  std::vector<std::uint8_t> bytes(*container, *container + GetHandleSize(container));
  QTDisposeAtomContainer(container);
  CloseComponent(sc);
  return bytes;
}

std::vector<std::uint8_t> CodecSettings(CodecType codec) {
  return CompressionSettings(QTFourCC("imag"), QTFourCC("sptl"),
                             SCSpatialSettings{codec, 0, 24, 600});
}

std::vector<std::uint8_t> SoundSettings(OSType format) {
  return CompressionSettings(QTFourCC("soun"), QTFourCC("ssct"), format);
}

class MovieExportComponents : public MovieTest {};

TEST_F(MovieExportComponents, EachIsFoundAsTheExporterLooksForIt) {
  for (OSType subtype : kSubtypes) {
    ComponentInstance c = OpenExporter(subtype);
    ASSERT_NE(c, nullptr) << std::hex << subtype;
    CloseComponent(c);
  }
  // The sound file only under the sound manufacturer; nothing without procedures.
  ComponentDescription aiff{QTFourCC("spit"), QTFourCC("AIFF"), QTFourCC("appl"), 0x8000, 0x8000};
  EXPECT_EQ(FindNextComponent(nullptr, &aiff), nullptr);
  // Subtype and manufacturer 0 match anything, while 0x8000 in both flags and mask demands that
  // bit of every match. The count is the number of entries in kSubtypes, so a new component
  // changes both.
  ComponentDescription all{QTFourCC("spit"), 0, 0, 0x8000, 0x8000};
  EXPECT_EQ(CountComponents(&all), 7);
}

// Compares containers byte for byte, so the order and form of the atoms must be stable too, not
// just the values.
TEST_F(MovieExportComponents, SettingsRoundTripIntoAFreshComponent) {
  for (OSType subtype : kSubtypes) {
    ComponentInstance first = OpenExporter(subtype);
    std::vector<std::uint8_t> got = SettingsOf(first);
    ASSERT_FALSE(got.empty());
    // A second instance that has never been set, so matching bytes can't come from state left in
    // the first one.
    ComponentInstance second = OpenExporter(subtype);
    EXPECT_EQ(SetSettings(second, got), noErr);
    EXPECT_EQ(SettingsOf(second), got) << std::hex << subtype;
    // Changed settings come back as they were set.
    EXPECT_EQ(SetSettings(first, CodecSettings(QTFourCC("mp4v"))), noErr);
    std::vector<std::uint8_t> changed = SettingsOf(first);
    // Holds for each subtype, the sound file's included: a video codec set there is kept and
    // handed back as well. Without this check an ignored setting would pass the comparison below.
    EXPECT_NE(changed, got);
    EXPECT_EQ(SetSettings(second, changed), noErr);
    EXPECT_EQ(SettingsOf(second), changed);
    CloseComponent(first);
    CloseComponent(second);
  }
}

// Each bad container must be refused as a whole. Comparing the settings after every attempt
// catches a component that takes over the first atoms before it meets the faulty one.
TEST_F(MovieExportComponents, GarbageSettingsAreRefusedAndChangeNothing) {
  ComponentInstance c = OpenExporter(QTFourCC("M4V "));
  std::vector<std::uint8_t> before = SettingsOf(c);
  std::vector<std::uint8_t> truncated(before.begin(), before.end() - 1);
  std::vector<std::uint8_t> pastItsParent = before;
  // Byte 3 is the low byte of the big-endian size that opens the first atom.
  pastItsParent[3] += 4;  // the first atom claims more than there is
  // An atom's size counts its own 8 byte header, so 4 is impossible; a reader that trusted it
  // would step into the middle of the header.
  std::vector<std::uint8_t> tinyAtom = {0, 0, 0, 4, 'v', 'i', 'd', 'e'};
  // The size agrees with the bytes present, but leaves only 2 bytes of data for a spatial settings
  // record.
  std::vector<std::uint8_t> shortSpatial = {0, 0, 0, 10, 's', 'p', 't', 'l', 0, 0};
  // This container and the next are well formed, and standard compression writes them without an
  // error. The refusal must therefore come from the export component looking at the values.
  std::vector<std::uint8_t> unknownCodec = CodecSettings(QTFourCC("zzzz"));
  std::vector<std::uint8_t> manyChannels =
      CompressionSettings(QTFourCC("soun"), QTFourCC("sscc"), std::int16_t(99));
  // The fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(15);
  for (const auto& bad :
       {truncated, pastItsParent, tinyAtom, shortSpatial, unknownCodec, manyChannels}) {
    EXPECT_NE(SetSettings(c, bad), noErr);
    EXPECT_EQ(SettingsOf(c), before);
  }
  for (int i = 0; i < 200; ++i) {
    // Lengths run from 1 to 64 bytes, which covers input shorter than one atom header.
    std::vector<std::uint8_t> noise(1 + random() % 64);
    for (auto& b : noise) b = std::uint8_t(random());
    if (SetSettings(c, noise) == noErr) continue;  // it may happen to be well formed
    EXPECT_EQ(SettingsOf(c), before);
  }
  EXPECT_EQ(MovieExportSetSettingsFromAtomContainer(c, nullptr), paramErr);
  // A handle that was disposed of is told apart from a null one: nilHandleErr here, paramErr
  // above.
  Handle gone = NewHandle(4);
  DisposeHandle(gone);
  EXPECT_EQ(MovieExportSetSettingsFromAtomContainer(c, gone), nilHandleErr);
  EXPECT_EQ(SettingsOf(c), before);
  CloseComponent(c);
}

TEST_F(MovieExportComponents, StandardCompressionAnswersTheComponentsSettings) {
  // The exporter hands a component's container to its sources' compression components,
  // which then answer for the component.
  ComponentInstance c = OpenExporter(QTFourCC("M4V "));
  QTAtomContainer container = nullptr;
  ASSERT_EQ(MovieExportGetSettingsAsAtomContainer(c, &container), noErr);
  ComponentInstance picture = OpenDefaultComponent(QTFourCC("scdi"), QTFourCC("imag"));
  ComponentInstance sound = OpenDefaultComponent(QTFourCC("scdi"), QTFourCC("soun"));
  // Both components get the same whole container, and each has to find its own part in it and
  // accept the rest.
  EXPECT_EQ(SCSetSettingsFromAtomContainer(picture, container), noErr);
  EXPECT_EQ(SCSetSettingsFromAtomContainer(sound, container), noErr);
  // Disposed of before the questions are asked, so the answers must come from what the components
  // stored.
  QTDisposeAtomContainer(container);
  SCSpatialSettings spatial{};
  SCDataRateSettings dataRate{};
  OSType format = 0;
  Boolean variable = 0;
  EXPECT_EQ(SCGetInfo(picture, QTFourCC("sptl"), &spatial), noErr);
  EXPECT_EQ(SCGetInfo(picture, QTFourCC("drat"), &dataRate), noErr);
  EXPECT_EQ(SCGetInfo(sound, QTFourCC("ssct"), &format), noErr);
  EXPECT_EQ(SCGetInfo(sound, QTFourCC("cvbr"), &variable), noErr);
  EXPECT_EQ(OSType{spatial.codecType}, QTFourCC("avc1"));
  EXPECT_EQ(dataRate.dataRate, 0x10000000) << "the device's own rate";
  EXPECT_EQ(format, QTFourCC("mp4a"));
  EXPECT_EQ(variable, 1);
  CloseComponent(picture);
  CloseComponent(sound);
  CloseComponent(c);
}

TEST_F(MovieExportComponents, TheDialogWithoutADisplayIsCancelledAndKeepsTheSettings) {
  ComponentInstance c = OpenExporter(QTFourCC("MooV"));
  // Not the movie component's own choice, which is H.264, so a dialog that put the defaults back
  // would be noticed.
  ASSERT_EQ(SetSettings(c, CodecSettings(QTFourCC("jpeg"))), noErr);
  std::vector<std::uint8_t> before = SettingsOf(c);
  Boolean cancelled = 0;
  // Cancelling is no error: the call returns noErr and the answer is in the flag, which starts at
  // 0 so that the 1 must have been written.
  EXPECT_EQ(MovieExportDoUserDialog(c, nullptr, nullptr, 0, 0, &cancelled), noErr);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(SettingsOf(c), before);
  EXPECT_EQ(MovieExportDoUserDialog(c, nullptr, nullptr, 0, 0, nullptr), paramErr);
  CloseComponent(c);
}

// These two stand in for a source that answers no question and has no data. They serve tests that
// never start an export, and their addresses identify the source when it is disposed of.
OSErr NoProperty(void*, std::int32_t, OSType, void*) { return paramErr; }
OSErr NoData(void*, MovieExportGetDataParams*) { return eofErr; }

TEST_F(MovieExportComponents, CallsOnTheWrongThingAreRefused) {
  ComponentInstance sc = OpenDefaultComponent(QTFourCC("scdi"), QTFourCC("imag"));
  Boolean cancelled = 0;
  EXPECT_EQ(MovieExportDoUserDialog(sc, nullptr, nullptr, 0, 0, &cancelled), badComponentSelector);
  EXPECT_EQ(MovieExportFromProceduresToDataRef(nullptr, nullptr, rAliasType), invalidComponentID);
  CloseComponent(sc);

  ComponentInstance c = OpenExporter(QTFourCC("M4V "));
  std::int32_t id = 0;
  // The media type and the time scale are checked when the source is added: 'text' is no kind an
  // exporter takes, and a scale of 0 could not measure time.
  EXPECT_EQ(MovieExportAddDataSource(c, QTFourCC("text"), 600, &id, NoProperty, NoData, nullptr),
            paramErr);
  EXPECT_EQ(MovieExportAddDataSource(c, VideoMediaType, 0, &id, NoProperty, NoData, nullptr),
            paramErr);
  EXPECT_EQ(MovieExportAddDataSource(c, VideoMediaType, 600, &id, NoProperty, NoData, nullptr),
            noErr);
  EXPECT_EQ(MovieExportAddDataSource(c, VideoMediaType, 600, &id, NoProperty, NoData, nullptr),
            paramErr)
      << "one source of a kind";
  Handle path = NewHandle(3);
  // The first call fails on the type of the reference, the second on its content, as three bytes
  // are no alias. The different codes show which check was reached.
  EXPECT_EQ(MovieExportFromProceduresToDataRef(c, path, QTFourCC("url ")), paramErr);
  EXPECT_EQ(MovieExportFromProceduresToDataRef(c, path, rAliasType), couldNotResolveDataRef);
  DisposeHandle(path);
  EXPECT_EQ(MovieExportDisposeGetDataAndPropertiesProcs(c, NoProperty, NoData, nullptr), noErr);
  // The first call removed the source, so the same procedures are no longer known.
  EXPECT_EQ(MovieExportDisposeGetDataAndPropertiesProcs(c, NoProperty, NoData, nullptr), paramErr);
  CloseComponent(c);
}

// A source that asks for the device's own rate gets the settings' rate, when they carry one,
// and the device's cap still holds; x264 states the rate it was given in its stream.
TEST_F(MovieExportComponents, TheSettingsChooseTheDeviceRate) {
  struct SCase {
    // Data rates in the settings are in bytes per second, hence the division by 8: 500000 / 8 is
    // 62500, which x264 states as 500 kbit/s. 4000000 / 8 asks for 4000 and is held at 729.
    std::int32_t settingsBytesPerSecond;  // 0: no settings
    // The trailing space belongs to the search, so that "bitrate=729 " can't match a longer number
    // such as 7290.
    const char* stated;
  };
  // The device's 768 kbit/s leave room under its cap of the same rate: x264 is given 729.
  for (const SCase c : {SCase{0, "bitrate=729 "}, SCase{500000 / 8, "bitrate=500 "},
                        SCase{4000000 / 8, "bitrate=729 "}}) {
    SCOPED_TRACE(c.settingsBytesPerSecond);
    std::vector<std::uint8_t> settings;
    if (c.settingsBytesPerSecond > 0)
      settings = CompressionSettings(QTFourCC("imag"), QTFourCC("drat"),
                                     SCDataRateSettings{c.settingsBytesPerSecond, 0, 0, 0});
    SVideoSource v;  // 320x240, answering the device's own rate
    v.frames = 10;
    const std::string path = PathOf("rate.m4v");
    ASSERT_EQ(
        Export(QTFourCC("M4V "), path, &v, nullptr, settings.empty() ? nullptr : &settings).result,
        noErr);
    const std::vector<unsigned char> bytes = ReadFile(path);
    const std::string stated(c.stated);
    // x264 writes its options as readable text into the stream, so a plain search of the file's
    // bytes finds them.
    EXPECT_TRUE(Contains(bytes, std::vector<unsigned char>(stated.begin(), stated.end())));
  }
}

// What the settings choose, within what the device takes.
struct SChoiceCase {
  OSType subtype;
  CodecType codec;  // 0: the component's own
  OSType sound;     // 0: the component's own
  std::uint16_t width;
  std::uint16_t height;
  const char* videoCodec;
  const char* soundCodec;
};

// Codec names are as ffprobe gives them, and a sound of 0 expects the component's own, aac. The
// 'cvid' row of 130x98 expects cinepak although neither side is a multiple of four.
const SChoiceCase kChoices[] = {
    {QTFourCC("MooV"), QTFourCC("avc1"), QTFourCC("twos"), 128, 96, "h264", "pcm_s16be"},
    {QTFourCC("MooV"), QTFourCC("mp4v"), QTFourCC("sowt"), 128, 96, "mpeg4", "pcm_s16le"},
    {QTFourCC("MooV"), QTFourCC("h263"), QTFourCC("raw "), 128, 96, "h263", "pcm_u8"},
    {QTFourCC("MooV"), QTFourCC("jpeg"), QTFourCC("ulaw"), 128, 96, "mjpeg", "pcm_mulaw"},
    {QTFourCC("MooV"), QTFourCC("png "), QTFourCC("alaw"), 128, 96, "png", "pcm_alaw"},
    {QTFourCC("MooV"), QTFourCC("raw "), QTFourCC("ima4"), 128, 96, "rawvideo", "adpcm_ima_qt"},
    {QTFourCC("MooV"), QTFourCC("rpza"), QTFourCC("mp4a"), 128, 96, "rpza", "aac"},
    {QTFourCC("MooV"), QTFourCC("cvid"), QTFourCC("NONE"), 128, 96, "cinepak", "pcm_s16be"},
    {QTFourCC("MooV"), QTFourCC("SVQ1"), 0, 128, 96, "svq1", "aac"},
    {QTFourCC("MooV"), QTFourCC("cvid"), 0, 130, 98, "cinepak", "aac"},
    {QTFourCC("MooV"), QTFourCC("rpza"), 0, 16, 16, "rpza", "aac"},
    // H.263 takes only its sizes: another picture falls back to the component's codec.
    {QTFourCC("MooV"), QTFourCC("h263"), 0, 160, 96, "h264", "aac"},
    {QTFourCC("mpg4"), QTFourCC("avc1"), 0, 128, 96, "h264", "aac"},
    // A device keeps to what it plays.
    {QTFourCC("M4V "), QTFourCC("mp4v"), QTFourCC("twos"), 128, 96, "h264", "aac"},
    {QTFourCC("3gpp"), QTFourCC("jpeg"), 0, 128, 96, "h263", "aac"},
};

class MovieExportChoices : public MovieTest, public ::testing::WithParamInterface<SChoiceCase> {};

// Builds the settings on one component, takes them out as bytes and exports with them, as a
// program would that stores its settings.
TEST_P(MovieExportChoices, SettingsChooseTheCodecs) {
  const SChoiceCase& c = GetParam();
  std::vector<std::uint8_t> settings;
  {
    ComponentInstance component = OpenExporter(c.subtype);
    if (c.codec) {
      EXPECT_EQ(SetSettings(component, CodecSettings(c.codec)), noErr);
    }
    // The second container goes into the same component as the first, so setting the sound must
    // not undo the codec chosen above.
    if (c.sound) {
      EXPECT_EQ(SetSettings(component, SoundSettings(c.sound)), noErr);
    }
    settings = SettingsOf(component);
    CloseComponent(component);
  }
  SVideoSource v;
  v.width = c.width;
  v.height = c.height;
  v.rate = 15;
  // Picture and sound are equally long: 6 frames at 15 fps are 0.4 s, and so are 8820 sound frames
  // at 22050 Hz, which make four buffers of 2205.
  v.frames = 6;
  SSoundSource s;
  s.rate = 22050;
  s.seconds = 0.4;
  s.framesPerBuffer = 2205;
  std::string path = PathOf("choice.mov");
  ASSERT_EQ(Export(c.subtype, path, &v, &s, &settings).result, noErr);
  auto p = Probe(path);
  EXPECT_EQ(p["v.codec_name"], c.videoCodec);
  EXPECT_EQ(p["a.codec_name"], c.soundCodec);
  EXPECT_EQ(ProbeNumber(p, "v.nb_frames"), 6);
  EXPECT_EQ(DecodeErrors(path), "");
}

INSTANTIATE_TEST_SUITE_P(Settings, MovieExportChoices, ::testing::ValuesIn(kChoices),
                         [](const auto& info) {
                           // Test names may hold only letters and digits, so other characters of
                           // the codes are dropped and a code of 0 adds nothing: 'MooV', 'cvid', 0
                           // and 130 become "MooVcvid130".
                           std::string name;
                           for (OSType t : {info.param.subtype, info.param.codec, info.param.sound})
                             for (int shift = 24; shift >= 0; shift -= 8)
                               if (char ch = char(t >> shift); std::isalnum(std::uint8_t(ch)))
                                 name += ch;
                           return name + std::to_string(info.param.width);
                         });

}  // namespace
