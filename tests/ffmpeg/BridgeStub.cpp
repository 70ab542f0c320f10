// A stand-in for encbridge.so with the twenty-four entry points the loader binds, each
// answering a value no zero result could be mistaken for. Built once with all of them and
// once without ff_av_write_trailer.
#include <atomic>
#include <chrono>
#include <thread>

#include "encbridge/encbridge.h"

// C linkage keeps the names unmangled, so they can be looked up by name, and default visibility
// exports them even in a build that hides symbols.
#define STUB_API extern "C" __attribute__((visibility("default")))

namespace {
std::atomic<int> gCalls{0};
std::atomic<int> gSlowCallsBegun{0};
std::atomic<int> gSlowCallsEnded{0};
// Only the addresses of these objects matter: they give the pointer-returning entries a non-null
// answer.
EBCodec gCodec;
EBOutputFormat gFormat;
EBFormatContext gContext;
EBFrame gFrame;
EBStream gStream;
// Counts the call and passes the value through, so an entry can do both in its return expression.
// Entries whose result is no int pass 0 and discard or add it.
int Count(int value) {
  ++gCalls;
  return value;
}
}  // namespace

// The stub_ readers do not count themselves, so reading a counter leaves it unchanged.
STUB_API int stub_calls() { return gCalls.load(); }
STUB_API int stub_slow_calls_begun() { return gSlowCallsBegun.load(); }
STUB_API int stub_slow_calls_ended() { return gSlowCallsEnded.load(); }

// Ignores both time bases: 5 gives 1005, where a real rescale from 1/2 to 1/3 gives 7.5, rounded
// to 8.
STUB_API int64_t ff_av_rescale_q(int64_t a, EBRational, EBRational) { return Count(0) + a + 1000; }
STUB_API EBRational ff_av_d2q(double, int32_t) { return EBRational{Count(3), 4}; }
STUB_API void ff_av_free(void*) { Count(0); }
STUB_API void ff_av_freep(void*) { Count(0); }
// The comma operator counts the call first, then yields the address.
STUB_API EBCodec* ff_avcodec_find_encoder(int32_t) { return Count(0), &gCodec; }
STUB_API int32_t ff_avcodec_open(EBCodecContext*, EBCodec*) { return Count(11); }
STUB_API int32_t ff_avcodec_close(EBCodecContext*) { return Count(12); }
STUB_API int32_t ff_avpicture_get_size(int32_t, int32_t, int32_t) { return Count(13); }
STUB_API EBFrame* ff_avcodec_alloc_frame(void) { return Count(0), &gFrame; }
STUB_API int32_t ff_avpicture_fill(EBPicture*, uint8_t*, int32_t, int32_t, int32_t) {
  return Count(14);
}
STUB_API int32_t ff_img_convert(EBPicture*, int32_t, const EBPicture*, int32_t, int32_t, int32_t) {
  return Count(15);
}
STUB_API int32_t ff_avcodec_encode_video(EBCodecContext*, uint8_t*, int32_t, const EBFrame*) {
  return Count(16);
}
STUB_API int32_t ff_avcodec_encode_audio(EBCodecContext*, uint8_t*, int32_t, const int16_t*) {
  return Count(17);
}
STUB_API void ff_av_register_all(void) { Count(0); }
STUB_API EBOutputFormat* ff_guess_format(const char*, const char*, const char*) {
  return Count(0), &gFormat;
}
STUB_API EBFormatContext* ff_av_alloc_format_context(void) { return Count(0), &gContext; }
STUB_API int32_t ff_av_set_parameters(EBFormatContext*, EBFormatParameters*) { return Count(18); }
STUB_API int32_t ff_url_fopen(EBByteIOContext**, const char*, int32_t) { return Count(19); }
STUB_API int32_t ff_url_fclose(EBByteIOContext*) { return Count(20); }
// Given a duration in milliseconds through its argument, it takes that long: a call in flight.
STUB_API int32_t ff_av_write_header(EBFormatContext* s) {
  // Raised before the sleep, so a test can wait until the call is in flight; the ended counter
  // rises only after it, which shows whether someone waited for the call.
  ++gSlowCallsBegun;
  if (s && s->preload > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s->preload));
  ++gSlowCallsEnded;
  return Count(21);
}
#ifndef STUB_LACKS_WRITE_TRAILER
// Left out of one build, so that looking up this name there fails while the other entries are
// found.
STUB_API int32_t ff_av_write_trailer(EBFormatContext*) { return Count(22); }
#endif
STUB_API int32_t ff_av_write_frame(EBFormatContext*, EBPacket*) { return Count(23); }
STUB_API EBStream* ff_av_new_stream(EBFormatContext*, int32_t) { return Count(0), &gStream; }
STUB_API void ff_av_init_packet(EBPacket* pkt) {
  Count(0);
  // A nonzero mark shows that the call reached the stub, since a packet left alone keeps flags 0.
  if (pkt) pkt->flags = 77;
}
