// A 4:2:0 source through the QuickTime export filters and the movie encoder, in one process:
// the pins connect in planar YUV, and no scaler anywhere in the chain (the media source, the
// QuickTime layer's encoders) reads or makes RGB. The test program's own sws_getContext and
// sws_init_context stand before FFmpeg's, see every scaler made, and hand each on.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "TestMedia.h"
#include "com/Activation.h"
#include "com/Com.h"
#include "com/ComRef.h"
#include "dshow/EventCodes.h"
#include "dshow/Interfaces.h"
#include "dshow/Uuids.h"
#include "graph/FilterGraph.h"
#include "graphengine2/DirectShowSystem2.h"
#include "graphengine2/MediaFileSource.h"
#include "quicktime/QuickTimeInterfaces.h"
#include "support/Probe.h"
#include "win32/Library.h"
#include "win32/Text.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Scalers can be made on threads other than the test's, so each access to gScalers holds this
// lock.
std::mutex gScalersLock;
std::vector<std::pair<int, int>> gScalers;  // source and output pixel formats

void Seen(int from, int to) {
  std::lock_guard<std::mutex> hold(gScalersLock);
  gScalers.emplace_back(from, to);
}

// A format without a descriptor, such as the -1 that sws_init_context below records when an option
// can't be read, counts as not RGB.
bool IsRgb(int format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(format));
  return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

}  // namespace

// Same name, C linkage and parameters as the library's function, so that the dynamic linker binds
// callers to this one. A change to the signature here would pass garbled arguments on.
extern "C" SwsContext* sws_getContext(int srcW, int srcH, AVPixelFormat srcFormat, int dstW,
                                      int dstH, AVPixelFormat dstFormat, int flags,
                                      SwsFilter* srcFilter, SwsFilter* dstFilter,
                                      const double* param) {
  using Real = SwsContext* (*)(int, int, AVPixelFormat, int, int, AVPixelFormat, int, SwsFilter*,
                               SwsFilter*, const double*);
  // RTLD_NEXT searches the objects loaded after this one and so finds the library's function;
  // calling it by name would come straight back here without end. The lookup is made once, on the
  // first call.
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sws_getContext"));
  Seen(srcFormat, dstFormat);
  return real(srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param);
}

// Catches the callers that allocate a context and set its options instead of using sws_getContext.
// A scaler recorded by both functions does no harm, since the test looks at each entry's formats
// and not at their number.
extern "C" int sws_init_context(SwsContext* c, SwsFilter* srcFilter, SwsFilter* dstFilter) {
  using Real = int (*)(SwsContext*, SwsFilter*, SwsFilter*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sws_init_context"));
  // The formats are passed as options on the context here, not as arguments, so they are read back
  // by name. Each stays -1 if its option can't be read.
  std::int64_t from = -1, to = -1;
  av_opt_get_int(c, "src_format", 0, &from);
  av_opt_get_int(c, "dst_format", 0, &to);
  Seen(int(from), int(to));
  return real(c, srcFilter, dstFilter);
}

namespace {

namespace fs = std::filesystem;

// The filter's input pins, video first.
std::vector<StComRef<IPin>> InputPins(IBaseFilter* filter) {
  // The pins keep the enumerator's order; nothing here sorts them. A filter that gives no
  // enumerator yields an empty list.
  std::vector<StComRef<IPin>> found;
  StComRef<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Out())) || !pins) return found;
  StComRef<IPin> pin;
  while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
    // Starting as output leaves out a pin that doesn't report its direction.
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    pin->QueryDirection(&direction);
    if (direction == PINDIR_INPUT) found.push_back(std::move(pin));
  }
  return found;
}

class PicturePath : public testing::Test {
 protected:
  void SetUp() override {
    folder = testmedia::Folder() + "/pictures";
    // SUCCEEDED and not S_OK, because CoInitialize answers S_FALSE on a thread where COM is
    // already initialized.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(RegisterBuiltModules(folder));
    CDirectShowSystem2::sLoadff = true;
  }
  void TearDown() override { CoUninitialize(); }

  std::string folder;
};

// One export run. The name is both the trace label and the stem of the output file, so two cases
// with one name would write the same file.
struct SCase {
  const char* name;
  const CLSID* filter;
  DWORD encoderCodec;  // for the movie encoder; 0 for an export filter
  const char* codec;   // ffprobe's name of what the file holds
};

// Each case builds a new graph of source and exporter, runs it to its end, then checks the codec
// in the file and the scalers seen since the list was cleared.
TEST_F(PicturePath, AFourTwoZeroSourceReachesTheEncodersWithNoRgbOnTheWay) {
  const std::string input = testmedia::Make(
      "pictures_320x240.mp4",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -f lavfi -i sine=r=48000:d=1 "
      "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac");
  // The codec codes hold their first character in the highest byte: 0x61766331 is 0x61 'a', 0x76
  // 'v', 0x63 'c', 0x31 '1'.
  const SCase cases[] = {
      {"iPod", &CLSID_QuickTimeIpodExportFilter, 0, "h264"},
      {"MP4", &CLSID_QuickTimeMp4ExportFilter, 0, "mpeg4"},
      {"QuickTime_avc1", &CLSID_QuickTimeEncoderFilter, 0x61766331, "h264"},   // 'avc1',
      {"QuickTime_mp4v", &CLSID_QuickTimeEncoderFilter, 0x6D703476, "mpeg4"},  // 'mp4v',
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    StComRef<CMediaFileSource> source;
    source.Reset(CMediaFileSource::Create(input, {}, error));
    ASSERT_TRUE(source) << error;
    StComRef<IBaseFilter> exporter;
    ASSERT_EQ(CoCreateInstance(*c.filter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               exporter.OutVoid()),
              S_OK);
    // The export filters have 0 here and are not asked for the codec interface.
    if (c.encoderCodec != 0) {
      StComRef<IQuickTimeEncoderVideo> video;
      ASSERT_EQ(exporter->QueryInterface(IID_IQuickTimeEncoderVideo, video.OutVoid()), S_OK);
      ASSERT_EQ(video->SetVideoCodec(c.encoderCodec), S_OK);
    }
    StComRef<IGraphBuilder> graph;
    ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, graph.OutVoid()), S_OK);
    graph->AddFilter(source.Get(), u"source");
    graph->AddFilter(exporter.Get(), u"export");
    std::vector<StComRef<IPin>> pins = InputPins(exporter.Get());
    // Fatal on purpose: pins[0] and pins[1] are indexed below.
    ASSERT_EQ(pins.size(), 2u);
    {
      // Cleared before the pins connect, so that scalers made while connecting count and those of
      // the case before don't. The block ends the lock at once: Seen takes the same mutex, and
      // holding it would block a scaler made while connecting.
      std::lock_guard<std::mutex> hold(gScalersLock);
      gScalers.clear();
    }
    // ConnectDirect puts no filter between the two pins, so no converter can hide a mismatch. The
    // null type leaves the pins to agree on one, which is checked below.
    ASSERT_EQ(graph->ConnectDirect(source->VideoOutput(), pins[0].Get(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source->AudioOutput(), pins[1].Get(), nullptr), S_OK);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(pins[0]->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_I420) << "the pins connect in planar 4:2:0";
    // The format block inside the returned type belongs to the caller.
    FreeMediaType(connected);

    const std::string output = folder + "/" + c.name + ".mov";
    StComRef<IFileSinkFilter> sink;
    ASSERT_EQ(exporter->QueryInterface(IID_IFileSinkFilter, sink.OutVoid()), S_OK);
    ASSERT_EQ(sink->SetFileName(WideFromAnsi(output).c_str(), nullptr), S_OK);
    StComRef<IMediaControl> control;
    StComRef<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, control.OutVoid());
    graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
    // Covers both QueryInterface calls above, whose results are not looked at.
    ASSERT_TRUE(control && events);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Only waits that bring no event are counted: 600 of up to 100 ms each, about 60 s of silence
    // in all. Other events are freed and the wait goes on.
    for (int waited = 0; waited < 600 && code != EC_COMPLETE && code != EC_ERRORABORT;) {
      if (events->GetEvent(&code, &p1, &p2, 100) == S_OK)
        events->FreeEventParams(code, p1, p2);
      else
        ++waited;
    }
    // Reached after a timeout or an abort too, so the graph is stopped before its filters are
    // removed and the file is probed.
    control->Stop();
    graph->RemoveFilter(source.Get());
    graph->RemoveFilter(exporter.Get());
    // EXPECT lets the later checks and cases still run; an ASSERT would end the whole test.
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(ProbeText(output, "-select_streams v:0 -show_entries stream=codec_name"),
              std::string(c.codec) + "\n");
    std::lock_guard<std::mutex> hold(gScalersLock);
    // An empty list passes: a chain that needs no scaler at all is as good as one that scales only
    // YUV.
    for (const auto& [from, to] : gScalers)
      EXPECT_FALSE(IsRgb(from) || IsRgb(to)) << av_get_pix_fmt_name(AVPixelFormat(from)) << " to "
                                             << av_get_pix_fmt_name(AVPixelFormat(to));
  }
}

}  // namespace
