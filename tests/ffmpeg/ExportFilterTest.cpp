// The two FFmpeg export filters: identity, their codec interface, and an export still
// running when the filter goes.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BridgeFixture.h"
#include "dshow/Interfaces.h"
#include "dshow/Uuids.h"
#include "exportfilter/ExportInterfaces.h"
#include "exportfilter/PixelFormat.h"
#include "ffmpeg/ffMpeg4ExportFilter.h"
#include "ffmpeg/ffPspExportFilter.h"
#include "support/CapturedStderr.h"
#include "support/Probe.h"

namespace {

template <typename T>
struct Released {
  void operator()(T* p) const {
    if (p) p->Release();
  }
};
// Owns exactly one COM reference: building it from a raw pointer adopts the reference and adds
// none.
template <typename T>
using ComPtr = std::unique_ptr<T, Released<T>>;

// QueryInterface hands out a reference already counted, which the result takes over; a refused
// interface gives an empty pointer. T has to be the interface that iid names, since the cast hides
// a mismatch from the compiler.
template <typename T>
ComPtr<T> Query(IUnknown* unk, REFIID iid) {
  T* out = nullptr;
  if (FAILED(unk->QueryInterface(iid, reinterpret_cast<void**>(&out)))) return ComPtr<T>();
  return ComPtr<T>(out);
}

struct FilterKind {
  const char* name;
  CUnknown* (*create)(LPUNKNOWN, HRESULT*);
  CLSID clsid;
};

// The order matters: the running tests take kKinds[1] and cast it to CffPspExportFilter. The names
// end up in the test names, so they must be unique and alphanumeric.
const FilterKind kKinds[] = {
    {"Mpeg4", &CffMpeg4ExportFilter::CreateInstance, CLSID_ffMpeg4ExportFilter},
    {"Psp", &CffPspExportFilter::CreateInstance, CLSID_ffPspExportFilter},
};

// The real bridge, found beside the executable (no "etc.ini").
class ExportFilter : public BridgeFixture, public ::testing::WithParamInterface<FilterKind> {
 protected:
  // A DirectShow base class object starts with a reference count of zero, so the query below takes
  // its first reference and the returned pointer is the sole owner. Releasing that pointer
  // destroys the filter.
  ComPtr<IBaseFilter> Create(const FilterKind& kind) {
    HRESULT hr = S_OK;
    CUnknown* object = kind.create(nullptr, &hr);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value; callers assert on the pointer instead.
    EXPECT_EQ(hr, S_OK);
    if (object == nullptr) return ComPtr<IBaseFilter>();
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(
        object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
        S_OK);
    return ComPtr<IBaseFilter>(filter);
  }
  std::string File(const char* name) const { return (m_root / name).string(); }
};

TEST_P(ExportFilter, IdentityAndCodecDefaults) {
  ComPtr<IBaseFilter> filter = Create(GetParam());
  ASSERT_TRUE(filter);
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, GetParam().clsid);

  ComPtr<IffMpegCodecs> codecs = Query<IffMpegCodecs>(filter.get(), IID_IffMpegCodecs);
  ASSERT_TRUE(codecs);
  // COM identity: a query for IUnknown must give the same address from every interface of one
  // object, so only these two pointers can be compared.
  auto viaFilter = Query<IUnknown>(filter.get(), IID_IUnknown);
  auto viaCodecs = Query<IUnknown>(codecs.get(), IID_IUnknown);
  EXPECT_EQ(viaFilter.get(), viaCodecs.get()) << "one object behind both interfaces";
  EXPECT_TRUE(Query<IExportSettings>(codecs.get(), IID_IExportSettings));
  EXPECT_TRUE(Query<IFileSinkFilter>(codecs.get(), IID_IFileSinkFilter));

  DWORD video = 0, audio = 0;
  EXPECT_EQ(codecs->GetVideoCodec(&video), S_OK);
  EXPECT_EQ(codecs->GetAudioCodec(&audio), S_OK);
  // The ids of MPEG-4 video and AAC, the defaults of both filters.
  EXPECT_EQ(video, 12u);
  EXPECT_EQ(audio, 0x15002u);

  // Values other than the defaults, so that reading them back proves they were stored.
  EXPECT_EQ(codecs->SetVideoCodec(13), S_OK);
  EXPECT_EQ(codecs->SetAudioCodec(0x15001), S_OK);
  EXPECT_EQ(codecs->GetVideoCodec(&video), S_OK);
  EXPECT_EQ(codecs->GetAudioCodec(&audio), S_OK);
  EXPECT_EQ(video, 13u);
  EXPECT_EQ(audio, 0x15001u);

  EXPECT_EQ(codecs->GetVideoCodec(nullptr), E_POINTER);
  EXPECT_EQ(codecs->GetAudioCodec(nullptr), E_POINTER);
}

INSTANTIATE_TEST_SUITE_P(Filters, ExportFilter, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Inherits the parameter interface but is used with TEST_F, so no parameter is set: tests here
// must name their kind and not call GetParam.
class ExportFilterRunning : public ExportFilter {
 protected:
  // Starts a PSP export straight on the filter's exporter and delivers half a second.
  CMediaExporter* StartExport(CffMpegExportFilter& filter, const std::string& path) {
    // Borrowed from the filter; callers use it only while they hold the filter.
    CMediaExporter* e = filter.GetExporter();
    if (e == nullptr) return nullptr;
    e->SetFileName(path.c_str());
    // Both streams are needed, as the PSP muxer refuses to start with just one.
    e->SetHasVideo(true);
    e->SetHasAudio(true);
    e->SetVideoFormat(kWidth, kHeight, true, 29.97, kPixelFormatIYUV, 4.0 / 3);
    e->SetAudioFormat(48000, 2, 16);
    if (!e->Start()) return nullptr;
    std::vector<BYTE> picture(kWidth * kHeight * 3 / 2, 0x80);
    std::vector<BYTE> pcm(4800 * 4);  // 0.1 s of silence
    for (int i = 0; i < kFrames; ++i)
      if (!e->DeliverVideo(picture.data(), DWORD(picture.size()), i / 29.97, (i + 1) / 29.97))
        return nullptr;
    for (int i = 0; i < 5; ++i)
      if (!e->DeliverAudio(pcm.data(), DWORD(pcm.size()), i * 0.1, (i + 1) * 0.1)) return nullptr;
    return e;
  }
  static constexpr WORD kWidth = 320, kHeight = 240;
  // 15 frames at 29.97 last 0.5005 s, beside five audio chunks of 0.1 s.
  static constexpr int kFrames = 15;
};

TEST_F(ExportFilterRunning, AnExportRunningWhenTheFilterGoesIsFinished) {
  const std::string path = File("running.mp4");
  {
    ComPtr<IBaseFilter> filter = Create(kKinds[1]);
    ASSERT_TRUE(filter);
    // An unchecked downcast, valid because kKinds[1] creates this very class.
    auto* psp = static_cast<CffPspExportFilter*>(filter.get());
    // No Stop follows: the end of the scope releases the last reference with the export still
    // open, and that release has to finish the file.
    ASSERT_NE(StartExport(*psp, path), nullptr);
  }
  // The trailer was written through the filter's bridge before the bridge went.
  EXPECT_EQ(ProbeText(path, "-select_streams v:0 -show_entries stream=nb_frames"),
            std::to_string(kFrames) + "\n");
  EXPECT_EQ(DecodeErrors(path), "");
}

// FFmpeg warns about the exporter's settings ("bitrate tolerance ... overriding"); the host's
// standard error stays the host's.
TEST_F(ExportFilterRunning, FFmpegWritesNothingOnTheHostsStandardError) {
  // Capturing starts before the filter exists and is read after it has gone, so creation, export
  // and teardown are all covered.
  StCapturedStderr captured;
  ASSERT_TRUE(captured.Capturing());
  {
    ComPtr<IBaseFilter> filter = Create(kKinds[1]);
    ASSERT_TRUE(filter);
    CMediaExporter* e =
        StartExport(*static_cast<CffPspExportFilter*>(filter.get()), File("quiet.mp4"));
    ASSERT_NE(e, nullptr);
    e->Stop();
  }
  EXPECT_EQ(captured.Text(), "");
}

// The setter accepts an id that has no encoder, and the running export still ends in a decodable
// file because its encoder is already open. The failing second Start shows that the new id reached
// the exporter.
TEST_F(ExportFilterRunning, ACodecChangedDuringAnExportAppliesFromTheNextStart) {
  ComPtr<IBaseFilter> filter = Create(kKinds[1]);
  ASSERT_TRUE(filter);
  auto* psp = static_cast<CffPspExportFilter*>(filter.get());
  CMediaExporter* e = StartExport(*psp, File("first.mp4"));
  ASSERT_NE(e, nullptr);
  ComPtr<IffMpegCodecs> codecs = Query<IffMpegCodecs>(filter.get(), IID_IffMpegCodecs);
  ASSERT_EQ(codecs->SetVideoCodec(0x7fff), S_OK);  // no such encoder
  e->Stop();
  EXPECT_EQ(DecodeErrors(File("first.mp4")), "");

  // A new name keeps the second attempt away from the finished first file.
  e->SetFileName(File("second.mp4").c_str());
  EXPECT_FALSE(e->Start());
}

}  // namespace
