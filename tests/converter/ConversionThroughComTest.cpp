// The library path the converter takes: the PSP filter made by class identifier through COM
// from the registered pspexport.ax, and a conversion task whose graph ends in it.
#include <gtest/gtest.h>

#include <filesystem>

#include "ConversionCheck.h"
#include "com/Activation.h"
#include "com/Com.h"
#include "dshow/Interfaces.h"
#include "dshow/Uuids.h"
#include "ffmpeg/ffMpegCodecs.h"
#include "graphengine2/DirectShowSystem2.h"
#include "graphengine2/DxTask.h"

namespace {
namespace fs = std::filesystem;
using namespace e2e;

// The input and the folder are asked for before COM starts, because both calls go through
// Environment(), which registers the filter that CoCreateInstance then looks up.
TEST(ConversionThroughCom, TaskConvertsThroughTheRegisteredPspFilter) {
  const std::string source = AudioVideoInput();
  const std::string folder = NewFolder("com");
  ASSERT_EQ(CoInitialize(nullptr), S_OK);

  IBaseFilter* filter = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ffPspExportFilter, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
            S_OK);
  // Shows that the filter can be made and offers a file sink before a whole conversion relies on
  // it. Both references are released again, so this check keeps no hold on the module.
  IFileSinkFilter* sink = nullptr;
  EXPECT_EQ(filter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
  if (sink != nullptr) sink->Release();
  filter->Release();

  CDirectShowSystem2::sLoadff = true;
  CDirectShowSystem2::sNeedsVideo = true;
  CDirectShowSystem2::sNeedsAudio = true;
  SDxTaskItem item;
  item.source = source;
  item.exportFilter = CLSID_ffPspExportFilter;
  item.output = folder + "/through_com.mp4";
  item.videoBitRate = 768000;
  item.audioBitRate = 128000;
  item.width = 320;
  item.height = 240;
  item.frameRate = 30000.0 / 1001.0;
  item.audioRate = 48000;
  item.audioChannels = 2;
  item.silentAudio = true;
  item.tags = {{"TT2", "Through COM"}};
  {
    CDxTask task;
    std::vector<SDxTaskItem> items;
    // The item is copied into the list, so item.output can still be read after the list has been
    // moved into the task.
    items.push_back(item);
    task.SetData(std::move(items));
    ASSERT_TRUE(task.Start());
    ASSERT_TRUE(task.Wait(120000));
    ASSERT_EQ(task.Results().size(), 1u);
    EXPECT_TRUE(task.Results()[0].succeeded) << task.Results()[0].error;
  }
  // The block above has ended the task's life by now, so its destructor runs while COM is still
  // initialised.
  CoFreeUnusedLibraries();
  CoUninitialize();

  const SStreams out = ReadStreams(item.output);
  ASSERT_GE(out.video, 0);
  ASSERT_GE(out.audio, 0);
  EXPECT_EQ(out.brand, "MSNV");
  EXPECT_EQ(out.Stream(out.video, "codec_name"), "mpeg4");
  EXPECT_EQ(out.Stream(out.video, "width"), "320");
  EXPECT_EQ(out.Stream(out.audio, "codec_name"), "aac");
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(item.output, errors)) << errors;
  const auto tags = ItemList(item.output);
  // The tag given under the key TT2 comes back from exiftool as Title. The count test keeps at()
  // from throwing when it is absent, so the comparison fails with a readable message.
  EXPECT_EQ(tags.count("Title") ? tags.at("Title") : "", "Through COM");
  // Comparing the whole list also shows that no temporary file stays beside the output.
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"through_com.mp4"});
}

}  // namespace
