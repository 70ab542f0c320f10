// "Plonder QuickTime Encoder": its identity, the pins' interfaces as the filter and the pins
// answer them, the property pages, and a graph that writes a movie through it.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "QuickTimeGraph.h"
#include "com/ComMemory.h"
#include "com/ErrorInfo.h"
#include "dshow/EventCodes.h"
#include "quicktime/QuickTimeEncoderFilter.h"
#include "support/TempFolder.h"

namespace {
namespace fs = std::filesystem;

// One encoder filter on its own, with no graph around it. The tests call it through the
// non-delegating IUnknown methods and hold what they get in local references, which are gone
// before TearDown gives up the fixture's own.
class EncoderFilterTest : public testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr = S_OK;
    m_filter = static_cast<CQuickTimeEncoderFilter*>(
        CQuickTimeEncoderFilter::CreateInstance(nullptr, &hr));
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(m_filter, nullptr);
    // The fixture's own reference, given back in TearDown. Without it, the release of the first
    // queried interface could take the count to zero and delete the filter while m_filter still
    // points at it.
    m_filter->NonDelegatingAddRef();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when an assertion in SetUp has failed, so the pointer may
    // still be null here.
    if (m_filter != nullptr) m_filter->NonDelegatingRelease();
  }
  // T and `iid` are independent: nothing checks that they match, which lets one type be asked for
  // under several identifiers. A refused query is recorded but does not end the test, so a caller
  // has to assert the result before relying on it.
  template <typename T>
  StComRef<T> Query(CUnknown* object, REFIID iid) {
    StComRef<T> out;
    EXPECT_EQ(object->NonDelegatingQueryInterface(iid, out.OutVoid()), S_OK);
    return out;
  }
  // Valid for 0 (video) and 1 (audio), the order that IdentityAndPins checks. The callers release
  // nothing.
  CUnknown* Pin(int n) { return static_cast<CExportInputPin*>(m_filter->GetPin(n)); }

  CQuickTimeEncoderFilter* m_filter = nullptr;
};

TEST_F(EncoderFilterTest, IdentityAndPins) {
  StComRef<IBaseFilter> filter = Query<IBaseFilter>(m_filter, IID_IBaseFilter);
  ASSERT_TRUE(filter);
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_QuickTimeEncoderFilter);
  EXPECT_STREQ(m_filter->ObjectName(), "Plonder QuickTime Encoder");
  ASSERT_EQ(m_filter->GetPinCount(), 2);
  for (int n = 0; n < 2; ++n) {
    LPWSTR id = nullptr;
    ASSERT_EQ(m_filter->GetPin(n)->QueryId(&id), S_OK);
    // Built into a string so that the texts are compared and not the two pointers.
    EXPECT_EQ(std::u16string(id), n == 0 ? u"Video In" : u"Audio In");
    // QueryId hands over memory from the COM task allocator, and the caller frees it.
    CoTaskMemFree(id);
  }
}

// Asked of the filter, the interfaces are the pins' own: one pointer for all three video
// identifiers, and what is set through one is read through the other.
TEST_F(EncoderFilterTest, PinInterfacesOnTheFilterAndOnThePins) {
  StComRef<IQuickTimeEncoderVideo> onFilter =
      Query<IQuickTimeEncoderVideo>(m_filter, IID_IQuickTimeEncoderVideo);
  ASSERT_TRUE(onFilter);
  for (REFIID iid :
       {IID_IQuickTimeEncoderVideo, IID_IQuickTimeEncoderVideo2, IID_IQuickTimeEncoderVideo3}) {
    // Raw pointers are compared: equal ones prove a single interface behind the three identifiers,
    // where equal values alone could also come from two objects kept in step.
    EXPECT_EQ(Query<IQuickTimeEncoderVideo>(m_filter, iid).Get(), onFilter.Get());
    EXPECT_EQ(Query<IQuickTimeEncoderVideo>(Pin(0), iid).Get(), onFilter.Get());
  }
  StComRef<IQuickTimeEncoderVideo> onPin =
      Query<IQuickTimeEncoderVideo>(Pin(0), IID_IQuickTimeEncoderVideo2);
  DWORD value = 0;
  BYTE byte = 0;
  // Read before the first setter, so these are the defaults: the 'rpza' codec and a key frame rate
  // of 15.
  EXPECT_EQ(onPin->GetVideoCodec(&value), S_OK);
  EXPECT_EQ(value, QTFourCC("rpza"));
  EXPECT_EQ(onPin->GetKeyFrameRate(&value), S_OK);
  EXPECT_EQ(value, 15u);
  // The codec and the key frame rate move away from the defaults just read ('rpza' to 'avc1', 15
  // to 0), so a setter that stored nothing would show. Zero is accepted as a rate and comes back
  // as zero.
  ASSERT_EQ(onFilter->SetVideoCodec(QTFourCC("avc1")), S_OK);
  ASSERT_EQ(onFilter->SetKeyFrameRate(0), S_OK);
  ASSERT_EQ(onFilter->SetQuality(40), S_OK);
  ASSERT_EQ(onFilter->SetVideoBitRate(800000), S_OK);
  EXPECT_EQ(onPin->GetVideoCodec(&value), S_OK);
  EXPECT_EQ(value, QTFourCC("avc1"));
  EXPECT_EQ(onPin->GetKeyFrameRate(&value), S_OK);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(onPin->GetQuality(&byte), S_OK);
  EXPECT_EQ(byte, 40);
  EXPECT_EQ(onPin->GetVideoBitRate(&value), S_OK);
  EXPECT_EQ(value, 800000u);
  // The export settings are the same exporter's.
  StComRef<IExportSettings> settings = Query<IExportSettings>(m_filter, IID_IExportSettings);
  EXPECT_EQ(settings->GetQuality(&byte), S_OK);
  EXPECT_EQ(byte, 40);
  EXPECT_EQ(onPin->GetVideoCodec(nullptr), E_POINTER);

  StComRef<IQuickTimeEncoderAudio> audio =
      Query<IQuickTimeEncoderAudio>(m_filter, IID_IQuickTimeEncoderAudio);
  ASSERT_TRUE(audio);
  EXPECT_EQ(Query<IQuickTimeEncoderAudio>(Pin(1), IID_IQuickTimeEncoderAudio).Get(), audio.Get());
  EXPECT_EQ(audio->GetAudioCompression(&value), S_OK);
  EXPECT_EQ(value, QTFourCC("sowt"));
  ASSERT_EQ(audio->SetAudioCompression(QTFourCC("ima4")), S_OK);
  ASSERT_EQ(audio->SetAudioOption(1), S_OK);
  EXPECT_EQ(audio->GetAudioCompression(&value), S_OK);
  EXPECT_EQ(value, QTFourCC("ima4"));
  EXPECT_EQ(audio->GetAudioOption(&byte), S_OK);
  EXPECT_EQ(byte, 1);

  // The video interface is the video pin's only.
  StComRef<IQuickTimeEncoderVideo> none;
  // Called directly because Query expects S_OK, and here the refusal is the right answer.
  EXPECT_EQ(Pin(1)->NonDelegatingQueryInterface(IID_IQuickTimeEncoderVideo, none.OutVoid()),
            E_NOINTERFACE);
}

TEST_F(EncoderFilterTest, SettingsLengthFirstThenBytes) {
  StComRef<IQuickTimeEncoderVideo> video =
      Query<IQuickTimeEncoderVideo>(m_filter, IID_IQuickTimeEncoderVideo3);
  // Starts at 99 so that the zero expected below can only have been written by the call.
  DWORD size = 99;
  BYTE copy[4] = {7, 7, 7, 7};
  ASSERT_EQ(video->GetSettings(copy, &size), S_OK);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(copy[0], 7) << "nothing copied from an empty store";
  const BYTE bytes[] = {1, 2, 3, 4};
  ASSERT_EQ(video->SetSettings(bytes, 4), S_OK);
  // A null buffer asks for the length alone and is no error.
  ASSERT_EQ(video->GetSettings(nullptr, &size), S_OK);
  // Fatal on purpose: the next call copies that many bytes into `copy`, which holds exactly four.
  ASSERT_EQ(size, 4u);
  ASSERT_EQ(video->GetSettings(copy, &size), S_OK);
  EXPECT_EQ(std::memcmp(copy, bytes, 4), 0);
  // Null bytes are refused only together with a length. Null with a length of 0, further down, is
  // valid and empties the store.
  EXPECT_EQ(video->SetSettings(nullptr, 4), E_POINTER);
  EXPECT_EQ(video->GetSettings(copy, nullptr), E_POINTER);
  ASSERT_EQ(video->SetSettings(nullptr, 0), S_OK);
  ASSERT_EQ(video->GetSettings(nullptr, &size), S_OK);
  EXPECT_EQ(size, 0u);
}

TEST_F(EncoderFilterTest, EachPinNamesItsPropertyPage) {
  struct SPage {
    int pin;
    CLSID page;
  };
  // Unlike the export filters, which name one page for the whole filter, each pin here has a page
  // of its own.
  for (const SPage& p : {SPage{0, MakeGuid("022fbde6-2abf-45b0-a29c-3275670e3f14")},
                         SPage{1, MakeGuid("742f9f46-c322-4213-bc21-b85d0a803769")}}) {
    StComRef<ISpecifyPropertyPages> pages =
        Query<ISpecifyPropertyPages>(Pin(p.pin), IID_ISpecifyPropertyPages);
    ASSERT_TRUE(pages);
    CAUUID ids{};
    ASSERT_EQ(pages->GetPages(&ids), S_OK);
    // Guards the element read below. The array belongs to the caller, who frees it with
    // CoTaskMemFree.
    ASSERT_EQ(ids.cElems, 1u);
    EXPECT_EQ(ids.pElems[0], p.page);
    CoTaskMemFree(ids.pElems);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
  }
}

// Kept apart from EncoderFilterTest because the graph makes its own filter from the CreateInstance
// it is given. The folder is a member and the graph a local of each test, so the graph is gone
// before the folder is.
class EncoderGraphTest : public testing::Test {
 protected:
  CTempFolder m_folder{"quicktime-encoder-filter"};
};

// The movie is written as the samples arrive: the pins' end of stream completes the graph.
TEST_F(EncoderGraphTest, WritesAMovieAndCompletesWithTheInputs) {
  CQuickTimeGraph g(&CQuickTimeEncoderFilter::CreateInstance, PictureScript(10), SoundScript(10));
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  ASSERT_EQ(g.ConnectAudio(), S_OK);
  const std::string path = m_folder.File("graph.mov");
  ASSERT_EQ(g.SetOutput(path), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitForEvent(EC_COMPLETE, 30000));
  EXPECT_EQ(g.control->Stop(), S_OK);
  ASSERT_TRUE(fs::exists(path));
  // A file can exist with little more than its headers; the size shows that samples went into it.
  EXPECT_GT(fs::file_size(path), 10000u);
}

// A picture the codec refuses: the sample fails, the stop fails with the reason, no file.
TEST_F(EncoderGraphTest, RefusedPicturesFailTheStopWithTheirReason) {
  CQuickTimeGraph g(&CQuickTimeEncoderFilter::CreateInstance, PictureScript(5), SoundScript(5));
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  ASSERT_EQ(g.ConnectAudio(), S_OK);
  StComRef<IQuickTimeEncoderVideo> video;
  ASSERT_EQ(g.filter->NonDelegatingQueryInterface(IID_IQuickTimeEncoderVideo, video.OutVoid()),
            S_OK);
  // The setter does not know the picture size and succeeds, so the refusal comes only once the
  // graph runs and samples arrive.
  ASSERT_EQ(video->SetVideoCodec(QTFourCC("h263")), S_OK);  // 64x48 is no H.263 size
  const std::string path = m_folder.File("refused.mov");
  ASSERT_EQ(g.SetOutput(path), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  EXPECT_TRUE(g.WaitForEvent(EC_ERRORABORT, 10000)) << "the source stops at the refusal";
  // COM keeps the error object per thread. Clearing it first means that the description read below
  // was left by Stop and not by an earlier call.
  SetErrorInfo(0, nullptr);
  EXPECT_TRUE(FAILED(g.control->Stop()));
  EXPECT_EQ(TakeErrorDescription(), "the 'h263' compressor takes no 64x48 pictures");
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
