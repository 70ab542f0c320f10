#pragma once
// The bridge library encbridge, loaded at run time from the folder that "etc.ini" names, and
// the twenty-four of its entry points that the exporter calls.
//
// The process-wide bridge is the one every free function below goes through. The first
// bridge constructed takes the role; when the holder is destroyed the role passes to the
// oldest bridge still alive, so another filter's export keeps working. A call holds the
// bridge it runs through: a bridge being destroyed waits for the calls in it to return
// before it frees its library, and no new call reaches it once its destruction has begun.

#include <atomic>
#include <mutex>

#include "encbridge/encbridge.h"
#include "ffmpeg/DynamicLibrary.h"
#include "ffmpeg/Kernel32Library.h"

class CffMpegBridge : public CDynamicLibrary {
 public:
  // The entry points, in the order they are looked up.
  struct Entries {
    PFN_ff_av_rescale_q ff_av_rescale_q = nullptr;
    PFN_ff_av_d2q ff_av_d2q = nullptr;
    PFN_ff_av_free ff_av_free = nullptr;
    PFN_ff_av_freep ff_av_freep = nullptr;
    PFN_ff_avcodec_find_encoder ff_avcodec_find_encoder = nullptr;
    PFN_ff_avcodec_open ff_avcodec_open = nullptr;
    PFN_ff_avcodec_close ff_avcodec_close = nullptr;
    PFN_ff_avpicture_get_size ff_avpicture_get_size = nullptr;
    PFN_ff_avcodec_alloc_frame ff_avcodec_alloc_frame = nullptr;
    PFN_ff_avpicture_fill ff_avpicture_fill = nullptr;
    PFN_ff_img_convert ff_img_convert = nullptr;
    PFN_ff_avcodec_encode_video ff_avcodec_encode_video = nullptr;
    PFN_ff_avcodec_encode_audio ff_avcodec_encode_audio = nullptr;
    PFN_ff_av_register_all ff_av_register_all = nullptr;
    PFN_ff_guess_format ff_guess_format = nullptr;
    PFN_ff_av_alloc_format_context ff_av_alloc_format_context = nullptr;
    PFN_ff_av_set_parameters ff_av_set_parameters = nullptr;
    PFN_ff_url_fopen ff_url_fopen = nullptr;
    PFN_ff_url_fclose ff_url_fclose = nullptr;
    PFN_ff_av_write_header ff_av_write_header = nullptr;
    PFN_ff_av_write_trailer ff_av_write_trailer = nullptr;
    PFN_ff_av_write_frame ff_av_write_frame = nullptr;
    PFN_ff_av_new_stream ff_av_new_stream = nullptr;
    PFN_ff_av_init_packet ff_av_init_packet = nullptr;
  };

  // Reads the bridge's folder from "etc.ini" (section "ffMpeg", key "Encoder") in the shared
  // data folder, or the user's copy of it; loads nothing yet.
  CffMpegBridge();
  ~CffMpegBridge() override;

  // Binding: the base load (tried once), then the lookup of the entry points, repeated on a
  // later call only while ff_guess_format is missing. True when all twenty-four are bound.
  bool Load() override;
  bool Bind() { return Load(); }

  // Valid once Bind answered true.
  const Entries& Bound() const { return m_entries; }
  const CKernel32Library& Kernel32() const { return m_kernel32; }

  // The bridge that holds the process-wide role now, for inspection only: calls go through
  // the free functions, which hold the bridge while they run.
  static CffMpegBridge* ProcessBridge();

 private:
  friend class StffMpegBridgeCall;

  CKernel32Library m_kernel32;
  Entries m_entries;
  std::mutex m_bindLock;
  std::atomic<bool> m_bound{false};
  int m_calls = 0;  // calls running through this bridge; guarded by the process-wide lock
};

// Holds the process-wide bridge for the length of one call.
class StffMpegBridgeCall {
 public:
  StffMpegBridgeCall();
  ~StffMpegBridgeCall();
  StffMpegBridgeCall(const StffMpegBridgeCall&) = delete;
  StffMpegBridgeCall& operator=(const StffMpegBridgeCall&) = delete;

  // Null when there is no process-wide bridge.
  CffMpegBridge* Bridge() const { return m_bridge; }

 private:
  CffMpegBridge* m_bridge;
};

// The exporter's FFmpeg calls. Each goes through the process-wide bridge and answers zero
// (0, null, a rational of 0/0, or nothing) when there is none or it cannot be bound.
int64_t ff_av_rescale_q(int64_t a, EBRational bq, EBRational cq);
EBRational ff_av_d2q(double d, int32_t max);
void ff_av_free(void* ptr);
void ff_av_freep(void* ptr);
EBCodec* ff_avcodec_find_encoder(int32_t id);
int32_t ff_avcodec_open(EBCodecContext* avctx, EBCodec* codec);
int32_t ff_avcodec_close(EBCodecContext* avctx);
int32_t ff_avpicture_get_size(int32_t pix_fmt, int32_t width, int32_t height);
EBFrame* ff_avcodec_alloc_frame();
int32_t ff_avpicture_fill(EBPicture* picture, uint8_t* ptr, int32_t pix_fmt, int32_t width,
                          int32_t height);
int32_t ff_img_convert(EBPicture* dst, int32_t dst_pix_fmt, const EBPicture* src, int32_t pix_fmt,
                       int32_t width, int32_t height);
int32_t ff_avcodec_encode_video(EBCodecContext* avctx, uint8_t* buf, int32_t buf_size,
                                const EBFrame* pict);
int32_t ff_avcodec_encode_audio(EBCodecContext* avctx, uint8_t* buf, int32_t buf_size,
                                const int16_t* samples);
void ff_av_register_all();
EBOutputFormat* ff_guess_format(const char* short_name, const char* filename,
                                const char* mime_type);
EBFormatContext* ff_av_alloc_format_context();
int32_t ff_av_set_parameters(EBFormatContext* s, EBFormatParameters* ap);
int32_t ff_url_fopen(EBByteIOContext** s, const char* filename, int32_t flags);
int32_t ff_url_fclose(EBByteIOContext* s);
int32_t ff_av_write_header(EBFormatContext* s);
int32_t ff_av_write_trailer(EBFormatContext* s);
int32_t ff_av_write_frame(EBFormatContext* s, EBPacket* pkt);
EBStream* ff_av_new_stream(EBFormatContext* s, int32_t id);
void ff_av_init_packet(EBPacket* pkt);
