// Pictures read to their last byte and no further: each is handed over tightly packed, its
// last byte just before a page that cannot be read, so a converter that reads past the
// picture faults here instead of mixing stray bytes into the output.

#include "codec/VideoEncoder.h"
#include "export/ExportVideoEncoder.h"
#include "qtml/QTCodecTable.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qtml;

namespace {

// `size` bytes that end where an unreadable page begins.
class CGuardedBytes {
 public:
  explicit CGuardedBytes(size_t size) : m_size(size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    m_span = (size + page - 1) / page * page + page;
    void* at = mmap(nullptr, m_span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    m_map = at == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(at);
    if (m_map) mprotect(m_map + m_span - page, page, PROT_NONE);
  }
  ~CGuardedBytes() {
    if (m_map) munmap(m_map, m_span);
  }
  std::uint8_t* Data() const {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return m_map ? m_map + m_span - page - m_size : nullptr;
  }

 private:
  size_t m_size;
  size_t m_span = 0;
  std::uint8_t* m_map = nullptr;
};

void Pattern(std::uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t((i * 13 + i / 97) & 0xFF);
}

std::string Name(std::uint32_t type) {
  return {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
}

class CCollect : public IPacketSink {
 public:
  OSErr WritePacket(AVPacket* packet, int, AVRational) override {
    bytes.insert(bytes.end(), packet->data, packet->data + packet->size);
    return noErr;
  }
  std::vector<std::uint8_t> bytes;
};

TEST(PictureBounds, TheImageCompressorReadsNoFurtherThanThePicture) {
  struct SCase {
    CodecType codec;
    std::int16_t depth;
    OSType source;
    int bytesPerPixel;
    int width, height;
  };
  // The sizes the codecs take with as odd a width as they allow; 24-bit pictures at even
  // sides too, whose readers load whole words.
  const SCase cases[] = {
      {kRoadpizzaCodecType, 0, k32BGRAPixelFormat, 4, 161, 121},
      {kRawCodecType, 16, k16LE565PixelFormat, 2, 161, 121},
      {kPNGCodecType, 0, k24BGRPixelFormat, 3, 161, 121},
      {kH264CodecType, 0, k24BGRPixelFormat, 3, 160, 120},
      {kSorensonCodecType, 0, k16LE555PixelFormat, 2, 160, 120},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(Name(c.codec) + " from " + Name(c.source));
    CVideoEncoderSettings s;
    s.codecType = c.codec;
    s.depth = c.depth;
    s.width = c.width;
    s.height = c.height;
    OSErr err = noErr;
    std::unique_ptr<CVideoEncoder> encoder = CVideoEncoder::Open(s, err);
    ASSERT_TRUE(encoder) << err;
    const size_t size = size_t(c.width) * c.bytesPerPixel * c.height;
    CGuardedBytes picture(size);
    ASSERT_NE(picture.Data(), nullptr);
    Pattern(picture.Data(), size);
    std::vector<std::uint8_t> frame;
    bool sync = false;
    EXPECT_EQ(
        encoder->Encode({picture.Data(), c.width * c.bytesPerPixel, c.width, c.height, c.source},
                        frame, sync),
        noErr);
    EXPECT_FALSE(frame.empty());
  }
}

TEST(PictureBounds, TheExportEncoderReadsNoFurtherThanThePicture) {
  // A 161x121 source made into the planned even sides, for each of the codecs' pixels.
  for (CodecType codec :
       {kH264CodecType, kJPEGCodecType, kSorensonCodecType, kRoadpizzaCodecType, kPNGCodecType}) {
    SCOPED_TRACE(Name(codec));
    SVideoPlan plan;
    plan.codec = codec;
    plan.width = 160;
    plan.height = 120;
    plan.rate = {25, 1};
    plan.keyInterval = 25;
    CExportVideoEncoder encoder;
    ASSERT_EQ(encoder.Open(plan, false), noErr);
    const size_t size = size_t(161) * 4 * 121;
    CGuardedBytes picture(size);
    ASSERT_NE(picture.Data(), nullptr);
    Pattern(picture.Data(), size);
    CCollect sink;
    ASSERT_EQ(encoder.SetPicture(picture.Data(), 161, 121, 161 * 4), noErr);
    ASSERT_EQ(encoder.EncodePicture(0, sink, 0), noErr);
    EXPECT_EQ(encoder.Flush(sink, 0), noErr);
    EXPECT_FALSE(sink.bytes.empty());
  }
}

}  // namespace
