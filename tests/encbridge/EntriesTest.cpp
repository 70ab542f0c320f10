/*
 * Checks the edges of the bridge without a full export: which symbols the library offers, and how
 * its packets, rationals, pictures and records behave one call at a time. The symbol test compares
 * the built library with the names in the entries list, so the two must change together. The
 * picture tests hold the bridge to its own pixel format numbers. The record tests go through the
 * ways of releasing objects, including a context freed with its streams and file still attached.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "TestHelpers.h"

using namespace encbridge_test;

namespace {

// The entries list is included with both macros reduced to the quoted name, so each entry adds one
// string, and a new entry joins the expected set by itself.
const std::set<std::string> kEntryPoints = {
#define EB_BOUND(ret, name, params, args) #name,
#define EB_EXPORTED(ret, name, params) #name,
#include "encbridge/encbridge_entries.inc"
};

TEST(EncBridgeExports, DynamicSymbolsAreTheEntryPointsAndTheThreeOthers) {
  // The count is fixed by hand and must change when an entry is added or removed.
  ASSERT_EQ(kEntryPoints.size(), 38u);
  int status = 0;
  // Reads the dynamic table of the built library, leaves out the symbols it imports and demangles
  // the C++ names.
  std::string out =
      RunCommand(std::string("nm -D -C --defined-only '") + ENCBRIDGE_FILE + "'", &status);
  ASSERT_EQ(status, 0) << out;
  std::set<std::string> entries;
  std::set<std::string> others;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // "<address> <type> <name>", the name possibly with spaces once demangled
    auto second = line.find(' ', line.find(' ') + 1);
    // In "0000000000001139 T ff_av_free" the second space is at 18, so the name starts at 19. A
    // line without any space also ends here: npos + 1 wraps to 0 and the second search finds
    // nothing either.
    if (second == std::string::npos) continue;
    // Takes the rest of the line, since operator= has a space in its demangled name. The rfind at
    // position 0 is a prefix test.
    std::string name = line.substr(second + 1);
    (name.rfind("ff_", 0) == 0 ? entries : others).insert(name);
  }
  EXPECT_EQ(entries, kEntryPoints);
  // The class accounts for two of these four strings. Constructor variants that demangle to the
  // same text fall together in the set.
  EXPECT_EQ(others, (std::set<std::string>{"CBridgeffMpeg::CBridgeffMpeg()",
                                           "CBridgeffMpeg::operator=(CBridgeffMpeg const&)",
                                           "fnBridgeffMpeg", "nBridgeffMpeg"}));
  EXPECT_EQ(fnBridgeffMpeg(), 42);
  EXPECT_EQ(nBridgeffMpeg, 0);
}

TEST(EncBridgePackets, InitLeavesDataAndSizeAndResetsTheRest) {
  uint8_t bytes[4] = {1, 2, 3, 4};
  EBPacket pkt;
  // A non-zero pattern, so a field that the init call skips keeps 0x5a bytes and fails below.
  std::memset(&pkt, 0x5a, sizeof pkt);
  pkt.data = bytes;
  pkt.size = 4;
  ff_av_init_packet(&pkt);
  EXPECT_EQ(pkt.data, bytes);
  EXPECT_EQ(pkt.size, 4);
  // INT64_MIN means "no timestamp", as AV_NOPTS_VALUE does in FFmpeg.
  EXPECT_EQ(pkt.pts, INT64_MIN);
  EXPECT_EQ(pkt.dts, INT64_MIN);
  EXPECT_EQ(pkt.pos, -1);
  EXPECT_EQ(pkt.duration, 0);
  EXPECT_EQ(pkt.flags, 0);
  EXPECT_EQ(pkt.stream_index, 0);
  // This callback suits data the packet does not own, such as the stack array here.
  EXPECT_EQ(pkt.destruct, &ff_av_destruct_packet_nofree);

  // The default callback forgets the data without freeing it.
  ff_av_free_packet(&pkt);
  EXPECT_EQ(pkt.data, nullptr);
  EXPECT_EQ(pkt.size, 0);
}

TEST(EncBridgePackets, FreeDoesNothingWithoutPacketOrCallbackAndCallsTheCallback) {
  ff_av_free_packet(nullptr);
  uint8_t byte = 0;
  EBPacket pkt{};
  pkt.data = &byte;
  pkt.size = 1;
  pkt.destruct = nullptr;
  ff_av_free_packet(&pkt);
  EXPECT_EQ(pkt.data, &byte);
  EXPECT_EQ(pkt.size, 1);

  // Static so that the lambda can reach it without a capture; only a lambda without captures
  // converts to the plain function pointer in destruct. It is reset by hand because a static keeps
  // its value when the tests are repeated in one process.
  static EBPacket* seen;
  seen = nullptr;
  pkt.destruct = [](EBPacket* p) { seen = p; };
  ff_av_free_packet(&pkt);
  EXPECT_EQ(seen, &pkt);
}

TEST(EncBridgeRationals, QuotientsAndRescaling) {
  EXPECT_DOUBLE_EQ(ff_av_q2d(EBRational{1, 25}), 0.04);
  EXPECT_NEAR(ff_av_q2d(EBRational{30000, 1001}), 29.97, 0.001);
  // 3600 / 90000 is 0.04 s, which is 40 ms; the next line gives 1001 * 90000 / 30000 = 3003.
  EXPECT_EQ(ff_av_rescale_q(3600, EBRational{1, 90000}, EBRational{1, 1000}), 40);
  EXPECT_EQ(ff_av_rescale_q(1, EBRational{1001, 30000}, EBRational{1, 90000}), 3003);
  EBRational q = ff_av_d2q(1.5, 255);
  EXPECT_EQ(q.num, 3);
  EXPECT_EQ(q.den, 2);
}

// The old numbers must reach the current formats they stand for, not the current formats
// that now carry the same numbers.
TEST(EncBridgePictures, SizesFollowTheOldPixelFormatNumbers) {
  // 16 x 8 is 128 pixels, so 1, 1.5, 2, 3 and 4 bytes per pixel give 128, 192, 256, 384 and 512.
  struct Case {
    int32_t format;
    int32_t bytes;  // for 16 x 8
  } cases[] = {
      {EB_PIX_FMT_YUV420P, 192}, {EB_PIX_FMT_YUYV422, 256}, {EB_PIX_FMT_RGB24, 384},
      {EB_PIX_FMT_BGR24, 384},   {EB_PIX_FMT_RGB32, 512},   {EB_PIX_FMT_RGB565, 256},
      {EB_PIX_FMT_RGB555, 256},  {EB_PIX_FMT_GRAY8, 128},   {EB_PIX_FMT_UYVY422, 256},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ff_avpicture_get_size(c.format, 16, 8), c.bytes) << c.format;
  // Numbers the bridge does not accept give a negative size, so callers must test the sign before
  // allocating.
  EXPECT_LT(ff_avpicture_get_size(18, 16, 8), 0);
  EXPECT_LT(ff_avpicture_get_size(EB_PIX_FMT_NONE, 16, 8), 0);
}

TEST(EncBridgePictures, FillLaysThePlanesOverTheBuffer) {
  uint8_t buffer[192];
  EBPicture pic{};
  EXPECT_EQ(ff_avpicture_fill(&pic, buffer, EB_PIX_FMT_YUV420P, 16, 8), 192);
  // Y takes 16 * 8 = 128 bytes, then U and V take 8 * 4 = 32 each, so they start at 128 and 160
  // and end at 192. The picture holds pointers into the buffer, which must outlive it.
  EXPECT_EQ(pic.data[0], buffer);
  EXPECT_EQ(pic.data[1], buffer + 128);
  EXPECT_EQ(pic.data[2], buffer + 160);
  EXPECT_EQ(pic.linesize[0], 16);
  EXPECT_EQ(pic.linesize[1], 8);
}

TEST(EncBridgePictures, ConvertsPackedRgbToPlanarYuv) {
  const int w = 16, h = 8;
  uint8_t rgb[w * h * 4];
  for (int i = 0; i < w * h; ++i) {  // B, G, R, X: pure red
    rgb[i * 4 + 0] = 0;
    rgb[i * 4 + 1] = 0;
    rgb[i * 4 + 2] = 255;
    rgb[i * 4 + 3] = 255;
  }
  uint8_t yuv[w * h * 3 / 2];
  EBPicture src{}, dst{};
  ff_avpicture_fill(&src, rgb, EB_PIX_FMT_RGB32, w, h);
  ff_avpicture_fill(&dst, yuv, EB_PIX_FMT_YUV420P, w, h);
  ASSERT_EQ(ff_img_convert(&dst, EB_PIX_FMT_YUV420P, &src, EB_PIX_FMT_RGB32, w, h), 0);
  // Red in limited-range BT.601: Y about 81, V (Cr) about 240.
  EXPECT_NEAR(yuv[0], 81, 3);
  // The first V byte: 128 bytes of Y and 32 of U come before it, so the index is 160.
  EXPECT_NEAR(yuv[w * h + w * h / 4], 240, 3);
  EXPECT_LT(ff_img_convert(&dst, EB_PIX_FMT_YUV420P, &src, 19, w, h), 0);
}

TEST(EncBridgeRecords, EncoderListsItsPixelFormatsInOldNumbers) {
  EBCodec* codec = ff_avcodec_find_encoder(EB_CODEC_ID_MPEG4);
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(codec->bridge_tag, EB_TAG_CODEC);
  EXPECT_EQ(codec->id, EB_CODEC_ID_MPEG4);
  ASSERT_NE(codec->pix_fmts, nullptr);
  EXPECT_EQ(codec->pix_fmts[0], EB_PIX_FMT_YUV420P);
  // EB_PIX_FMT_NONE ends the list; code that walks pix_fmts stops there.
  EXPECT_EQ(codec->pix_fmts[1], EB_PIX_FMT_NONE);
  EXPECT_EQ(ff_avcodec_find_encoder(EB_CODEC_ID_MPEG4), codec);  // the bridge keeps one record
  ff_av_free(codec);                                             // and ignores attempts to free it
  EXPECT_EQ(ff_avcodec_find_encoder(EB_CODEC_ID_AAC)->id, EB_CODEC_ID_AAC);
  EXPECT_EQ(ff_avcodec_find_encoder(0x7fff0000), nullptr);
}

TEST(EncBridgeRecords, GuessFormatNamesTheMuxer) {
  EBOutputFormat* mp4 = ff_guess_format("mp4", "out.mp4", nullptr);
  ASSERT_NE(mp4, nullptr);
  EXPECT_STREQ(mp4->name, "mp4");
  // The short name wins over the file name: the .mp4 ending does not turn "psp" into "mp4".
  EBOutputFormat* psp = ff_guess_format("psp", "out.mp4", nullptr);
  ASSERT_NE(psp, nullptr);
  EXPECT_STREQ(psp->name, "psp");
  EXPECT_EQ(ff_guess_format("no-such-format", nullptr, nullptr), nullptr);
}

// Under the address sanitizer these show that each release path leaves nothing behind.
TEST(EncBridgeRecords, ReleasingInTheOldOrderAndLeavingThingsBehind) {
  {
    EBFormatContext* ctx = ff_av_alloc_format_context();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->bridge_tag, EB_TAG_FORMAT_CONTEXT);
    EXPECT_EQ(ctx->loop_output, -1);
    EBStream* st = ff_av_new_stream(ctx, 7);
    ASSERT_NE(st, nullptr);
    // The id is the caller's own number, while index is the position in ctx->streams.
    EXPECT_EQ(st->id, 7);
    EXPECT_EQ(st->index, 0);
    ASSERT_NE(st->codec, nullptr);
    EXPECT_EQ(ctx->nb_streams, 1u);
    EXPECT_EQ(ctx->streams[0], st);
    // The freep calls take the pointer's address and null it, so the context is later freed with
    // an empty slot still counted in nb_streams.
    ff_av_freep(&ctx->streams[0]->codec);
    EXPECT_EQ(st->codec, nullptr);
    ff_av_freep(&ctx->streams[0]);
    EXPECT_EQ(ctx->streams[0], nullptr);
    ff_av_free(ctx);
  }
  {
    // Declared before the context so that the folder is removed last, after ff_av_free has closed
    // the file in it.
    CTempFolder dir("encbridge");
    EBFormatContext* ctx = ff_av_alloc_format_context();
    ASSERT_NE(ff_av_new_stream(ctx, 0), nullptr);
    ASSERT_NE(ff_av_new_stream(ctx, 1), nullptr);
    ASSERT_EQ(ff_url_fopen(&ctx->pb, dir.File("left.bin").c_str(), EB_URL_WRONLY), 0);
    ff_av_free(ctx);  // streams, codec contexts and the open file go with it
  }
  {
    EBFrame* frame = ff_avcodec_alloc_frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->bridge_tag, EB_TAG_FRAME);
    ff_av_free(frame);
    void* nothing = nullptr;
    ff_av_freep(&nothing);
    ff_av_free(nullptr);
  }
}

TEST(EncBridgeRecords, StreamsStopAtTheOldLimit) {
  EBFormatContext* ctx = ff_av_alloc_format_context();
  for (int i = 0; i < EB_MAX_STREAMS; ++i) ASSERT_NE(ff_av_new_stream(ctx, i), nullptr);
  // Going past the limit gives null instead of writing beyond the streams array, and the full
  // context can still be freed.
  EXPECT_EQ(ff_av_new_stream(ctx, EB_MAX_STREAMS), nullptr);
  ff_av_free(ctx);
}

TEST(EncBridgeRecords, OpeningAFileThatCannotBeCreatedFails) {
  CTempFolder dir("encbridge");
  // A plain file used as a folder makes the open fail for every user; a missing permission would
  // not stop root.
  std::string blocker = dir.File("plain");
  FILE* f = std::fopen(blocker.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EBByteIOContext* io = nullptr;
  EXPECT_LT(ff_url_fopen(&io, (blocker + "/out.mp4").c_str(), EB_URL_WRONLY), 0);  // ENOTDIR
  // A failed open leaves the caller's pointer null, so there is nothing to close.
  EXPECT_EQ(io, nullptr);
  EXPECT_LT(ff_url_fclose(nullptr), 0);
}

}  // namespace
