#include "VideoConverter.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

namespace {

// The three 4:2:0 subtypes share one format; where each plane lands in the sample is decided by
// the layout's offsets in CopyTo. The RGB subtypes name a little-endian value, so their bytes in
// memory run B, G, R.
AVPixelFormat FfFormatOf(EVideoSubtype s) {
  switch (s) {
    case EVideoSubtype::I420:
    case EVideoSubtype::IYUV:
    case EVideoSubtype::YV12:
      return AV_PIX_FMT_YUV420P;
    case EVideoSubtype::YUY2:
      return AV_PIX_FMT_YUYV422;
    case EVideoSubtype::UYVY:
      return AV_PIX_FMT_UYVY422;
    case EVideoSubtype::RGB32:
      return AV_PIX_FMT_BGRA;
    case EVideoSubtype::RGB24:
      return AV_PIX_FMT_BGR24;
    case EVideoSubtype::RGB565:
      return AV_PIX_FMT_RGB565LE;
    case EVideoSubtype::RGB555:
      return AV_PIX_FMT_RGB555LE;
  }
  return AV_PIX_FMT_NONE;
}

// The full-range ("J") formats are their limited twins with the range flag set.
AVPixelFormat Unjay(AVPixelFormat f, bool& full) {
  // full is only ever raised, never cleared, so a flag already taken from the frame's color_range
  // survives a format without a "J".
  switch (f) {
    case AV_PIX_FMT_YUVJ420P:
      full = true;
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      full = true;
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      full = true;
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      full = true;
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      full = true;
      return AV_PIX_FMT_YUV411P;
    default:
      return f;
  }
}

// An H.273 matrix code as the scaler's.
int ScalerColorSpace(int matrix, int height) {
  switch (matrix) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG:
      return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE170M:
      return SWS_CS_SMPTE170M;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
}

// Threads of the picture's scaler, each scaling a slice of the output: a 640x480 or larger
// picture scaled on one thread took longer than its encoding once that ran on threads of its
// own. A scaler with threads scales whole frames (sws_scale_frame).
constexpr int kScalerThreads = 4;

bool Stated(int code) { return code != 0 && code != 2; }

// Ranges must be known when the context is initialised: the unscaled paths are chosen then.
// The scaler converts between two matrices (`cs` to `outCs`) when they differ, also from
// YUV to YUV.
SwsContext* MakeScaler(int sw, int sh, AVPixelFormat sf, bool srcFull, int dw, int dh,
                       AVPixelFormat df, bool dstFull, int cs, int outCs, int flags,
                       int threads = 1) {
  SwsContext* c = sws_alloc_context();
  if (!c) return nullptr;
  av_opt_set_int(c, "srcw", sw, 0);
  av_opt_set_int(c, "srch", sh, 0);
  av_opt_set_int(c, "src_format", sf, 0);
  av_opt_set_int(c, "dstw", dw, 0);
  av_opt_set_int(c, "dsth", dh, 0);
  av_opt_set_int(c, "dst_format", df, 0);
  av_opt_set_int(c, "sws_flags", flags, 0);
  av_opt_set_int(c, "src_range", srcFull ? 1 : 0, 0);
  av_opt_set_int(c, "dst_range", dstFull ? 1 : 0, 0);
  av_opt_set_int(c, "threads", threads, 0);
  if (sws_init_context(c, nullptr, nullptr) < 0) {
    sws_freeContext(c);
    return nullptr;
  }
  sws_setColorspaceDetails(c, sws_getCoefficients(cs), srcFull ? 1 : 0, sws_getCoefficients(outCs),
                           dstFull ? 1 : 0, 0, 1 << 16, 1 << 16);
  return c;
}

UFrame AllocPicture(AVPixelFormat fmt, int w, int h) {
  UFrame f(av_frame_alloc());
  if (!f) return nullptr;
  f->format = fmt;
  f->width = w;
  f->height = h;
  if (av_frame_get_buffer(f.get(), 64) < 0) return nullptr;
  return f;
}

// Rounds down to an even number, but not below 2: 533 gives 532 and 1 gives 2. Open caps the
// result at the output size, which may itself be 1.
int Even(int v) { return std::max(2, v & ~1); }

int ColorSpaceOf(const AVFrame* f) { return ScalerColorSpace(f->colorspace, f->height); }

// A picture made smaller or larger is filtered with Lanczos, rounded accurately: what a
// picture encoded for a smaller screen is judged against; so is a picture whose matrix changes
// after the scaler. RGB is made with chroma at full width, and so is a change of matrix the
// scaler makes itself (through its RGB stage).
int ScalerFlags(bool rgb, bool scaled, bool newMatrix) {
  int flags = scaled ? SWS_LANCZOS | SWS_ACCURATE_RND : SWS_BICUBIC;
  if (rgb || newMatrix) flags |= SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND;
  return flags;
}
constexpr int kChangeFlags = SWS_LANCZOS | SWS_ACCURATE_RND;

}  // namespace

SVideoColourOut OutputColourOf(const SMediaFileInfo& info, int outputHeight) {
  // Unstated, the matrix goes by the upright picture's height, as the scaler takes it.
  const bool hd = info.displayHeight >= 720 || info.displayWidth >= 1280;
  const int matrix = Stated(info.colourMatrix)   ? info.colourMatrix
                     : info.displayHeight >= 720 ? AVCOL_SPC_BT709
                                                 : AVCOL_SPC_SMPTE170M;
  if (matrix == AVCOL_SPC_BT709 && hd && outputHeight < 720)
    return {AVCOL_SPC_SMPTE170M, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M};
  const bool sd = matrix != AVCOL_SPC_BT709;
  SVideoColourOut c;
  c.matrix = matrix;
  c.primaries = Stated(info.colourPrimaries) ? info.colourPrimaries
                : sd                         ? AVCOL_PRI_SMPTE170M
                                             : AVCOL_PRI_BT709;
  c.transfer = Stated(info.colourTransfer) ? info.colourTransfer
               : sd                        ? AVCOL_TRC_SMPTE170M
                                           : AVCOL_TRC_BT709;
  return c;
}

CVideoConverter::~CVideoConverter() {
  sws_freeContext(m_scaler);
  sws_freeContext(m_termScaler);
  sws_freeContext(m_planarizer);
}

bool CVideoConverter::Open(EVideoSubtype subtype, int width, int height, SRational aspect,
                           SOrientation o, SVideoColourOut colour) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
  m_subtype = subtype;
  m_outFormat = FfFormatOf(subtype);
  m_layout = VideoLayoutOf(subtype, width, height);
  m_orientation = o;
  m_colour = colour;

  // Fit the display aspect into the output: bars top and bottom, or left and right.
  m_innerW = width;
  m_innerH = height;
  if (aspect.num > 0 && aspect.den > 0) {
    std::int64_t wantW = av_rescale(height, aspect.num, aspect.den);
    if (wantW < width - 1) {
      m_innerW = static_cast<int>(wantW);
    } else {
      std::int64_t wantH = av_rescale(width, aspect.den, aspect.num);
      if (wantH < height - 1) m_innerH = static_cast<int>(wantH);
    }
  }
  if (m_innerW != width) m_innerW = std::min(width, Even(m_innerW));
  if (m_innerH != height) m_innerH = std::min(height, Even(m_innerH));
  m_innerX = ((width - m_innerW) / 2) & ~1;
  m_innerY = ((height - m_innerH) / 2) & ~1;

  m_out = AllocPicture(m_outFormat, width, height);
  if (!m_out) return false;
  m_inner.reset();
  if (m_innerW != width || m_innerH != height) {
    m_inner = AllocPicture(m_outFormat, m_innerW, m_innerH);
    if (!m_inner) return false;
  }
  bool rgb = IsRgb(subtype);
  ptrdiff_t lines[4] = {m_out->linesize[0], m_out->linesize[1], m_out->linesize[2],
                        m_out->linesize[3]};
  av_image_fill_black(m_out->data, lines, m_outFormat, rgb ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG,
                      width, height);
  if (m_outFormat == AV_PIX_FMT_BGRA)  // opaque, as an X byte reads
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) m_out->data[0][y * m_out->linesize[0] + 4 * x + 3] = 0xFF;
  return true;
}

const AVFrame* CVideoConverter::Reorient(const AVFrame* src, bool& full) {
  if (m_orientation.IsIdentity()) return src;
  AVPixelFormat fmt = Unjay(static_cast<AVPixelFormat>(src->format), full);
  bool direct = fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUV444P || fmt == AV_PIX_FMT_GRAY8 ||
                (!m_orientation.SwapsAxes() && fmt == AV_PIX_FMT_YUV422P);
  const AVFrame* planar = src;
  if (!direct) {
    // Bring any other layout to 8-bit 4:2:0 first; quarter turns need symmetric chroma.
    if (!m_planar || m_planar->width != src->width || m_planar->height != src->height)
      m_planar = AllocPicture(AV_PIX_FMT_YUV420P, src->width, src->height);
    if (!m_planar) return nullptr;
    SScalerKey key{src->width, src->height, fmt, full, ColorSpaceOf(src), ColorSpaceOf(src)};
    if (!m_planarizer || !(key == m_planarizerKey)) {
      sws_freeContext(m_planarizer);
      m_planarizer =
          MakeScaler(src->width, src->height, fmt, full, src->width, src->height,
                     AV_PIX_FMT_YUV420P, full, key.colorSpace, key.colorSpace, SWS_BILINEAR);
      m_planarizerKey = key;
    }
    if (!m_planarizer) return nullptr;
    sws_scale(m_planarizer, src->data, src->linesize, 0, src->height, m_planar->data,
              m_planar->linesize);
    m_planar->colorspace = src->colorspace;
    planar = m_planar.get();
    fmt = AV_PIX_FMT_YUV420P;
  }
  const bool swap = m_orientation.SwapsAxes();
  int uw = swap ? planar->height : planar->width, uh = swap ? planar->width : planar->height;
  if (!m_upright || m_upright->width != uw || m_upright->height != uh || m_upright->format != fmt)
    m_upright = AllocPicture(fmt, uw, uh);
  if (!m_upright) return nullptr;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(fmt);
  const SOrientation& o = m_orientation;
  for (int p = 0; p < (fmt == AV_PIX_FMT_GRAY8 ? 1 : 3); ++p) {
    int hs = p ? desc->log2_chroma_w : 0, vs = p ? desc->log2_chroma_h : 0;
    int sw = AV_CEIL_RSHIFT(planar->width, hs), sh = AV_CEIL_RSHIFT(planar->height, vs);
    int dw = swap ? sh : sw, dh = swap ? sw : sh;
    const std::uint8_t* s = planar->data[p];
    const ptrdiff_t sl = planar->linesize[p];
    for (int y = 0; y < dh; ++y) {
      std::uint8_t* d = m_upright->data[p] + y * m_upright->linesize[p];
      // Source position of (0, y) and the step per output pixel, from the inverse permutation.
      ptrdiff_t base, step;
      if (!swap) {
        int sy = o.d > 0 ? y : sh - 1 - y;
        base = sy * sl + (o.a > 0 ? 0 : sw - 1);
        step = o.a > 0 ? 1 : -1;
      } else {
        int sx = o.b > 0 ? y : sw - 1 - y;
        base = sx + (o.c > 0 ? 0 : ptrdiff_t(sh - 1) * sl);
        step = o.c > 0 ? sl : -sl;
      }
      for (int x = 0; x < dw; ++x) d[x] = s[base + x * step];
    }
  }
  m_upright->colorspace = planar->colorspace;
  return m_upright.get();
}

bool CVideoConverter::Scale(SwsContext* scaler, const AVFrame* src, AVFrame* dst) const {
  // The frame call reads the pictures' own format and size, which must be the scaler's; the
  // source's format may be a full-range twin, and its colour fields may say what the scaler
  // was told otherwise. A shallow copy that says what the scaler was made for.
  UFrame view(av_frame_alloc());
  if (!view || av_frame_ref(view.get(), src) < 0) return false;
  view->format = m_scalerKey.format;
  view->color_range = m_scalerKey.full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  return sws_scale_frame(scaler, dst, view.get()) >= 0;
}

CMatrixChange::SChroma CVideoConverter::TermChroma(const AVFrame* src, AVPixelFormat fmt,
                                                   bool full) const {
  // The source's own chroma where it is planar YUV in the machine's order, else the scaled
  // picture's.
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
  CMatrixChange::SChroma c;
  if (d && d->nb_components >= 3 && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BE)) &&
      d->comp[1].plane == 1 && d->comp[2].plane == 2 && d->comp[1].shift == 0 &&
      d->comp[1].depth <= 16 && d->comp[1].step == (d->comp[1].depth > 8 ? 2 : 1)) {
    c.cb = src->data[1];
    c.cr = src->data[2];
    c.linesize[0] = src->linesize[1];
    c.linesize[1] = src->linesize[2];
    c.width = AV_CEIL_RSHIFT(src->width, d->log2_chroma_w);
    c.height = AV_CEIL_RSHIFT(src->height, d->log2_chroma_h);
    c.depth = d->comp[1].depth;
    c.fullRange = full;
  } else {
    c.cb = m_wide->data[1];
    c.cr = m_wide->data[2];
    c.linesize[0] = m_wide->linesize[1];
    c.linesize[1] = m_wide->linesize[2];
    c.width = (m_innerW + 1) / 2;
    c.height = (m_innerH + 1) / 2;
    c.depth = 16;
  }
  return c;
}

bool CVideoConverter::Convert(const AVFrame* decoded) {
  if (!m_out || !decoded || decoded->width <= 0 || decoded->height <= 0) return false;
  bool full = decoded->color_range == AVCOL_RANGE_JPEG;
  const AVFrame* src = Reorient(decoded, full);
  if (!src) return false;
  AVPixelFormat srcFmt = Unjay(static_cast<AVPixelFormat>(src->format), full);
  // RGB is made in the source's matrix, with chroma at full width; YUV in the output's. A
  // 4:2:0 picture changes its matrix after the scaler (MatrixChange.h).
  const bool rgb = IsRgb(m_subtype);
  const int cs = ColorSpaceOf(src);
  const int outCs = rgb ? cs : ScalerColorSpace(m_colour.matrix, m_innerH);
  const bool change = outCs != cs && m_outFormat == AV_PIX_FMT_YUV420P;
  SScalerKey key{src->width, src->height, srcFmt, full, cs, outCs};
  if (!m_scaler || !(key == m_scalerKey)) {
    sws_freeContext(m_scaler);
    sws_freeContext(m_termScaler);
    m_termScaler = nullptr;
    m_wide.reset();
    m_term.reset();
    m_termScaled.reset();
    if (change) {
      m_scaler = MakeScaler(src->width, src->height, srcFmt, full, m_innerW, m_innerH,
                            AV_PIX_FMT_YUV420P16, false, cs, cs, kChangeFlags, kScalerThreads);
      m_wide = AllocPicture(AV_PIX_FMT_YUV420P16, m_innerW, m_innerH);
      const CMatrixChange::SChroma chroma =
          m_wide ? TermChroma(src, srcFmt, full) : CMatrixChange::SChroma{};
      m_term = AllocPicture(AV_PIX_FMT_GRAY16, chroma.width, chroma.height);
      const bool scaled = chroma.width != m_innerW || chroma.height != m_innerH;
      if (scaled) {
        m_termScaler =
            MakeScaler(chroma.width, chroma.height, AV_PIX_FMT_GRAY16, false, m_innerW, m_innerH,
                       AV_PIX_FMT_GRAY16, false, cs, cs, kChangeFlags, kScalerThreads);
        m_termScaled = AllocPicture(AV_PIX_FMT_GRAY16, m_innerW, m_innerH);
      }
      m_change.Set(cs, outCs);
      if (!m_wide || !m_term || (scaled && (!m_termScaler || !m_termScaled))) {
        sws_freeContext(m_scaler);
        m_scaler = nullptr;
      }
    } else {
      const int flags =
          ScalerFlags(rgb, src->width != m_innerW || src->height != m_innerH, cs != outCs);
      // Slices of a scaler with chroma at full width cost more than one thread scaling it
      // all (30 s of 1280x720 made 640x360 BT.601: 18 s of processor time where one thread
      // takes 10.7, and no sooner).
      m_scaler =
          MakeScaler(src->width, src->height, srcFmt, full, m_innerW, m_innerH, m_outFormat, rgb,
                     cs, outCs, flags, (flags & SWS_FULL_CHR_H_INT) ? 1 : kScalerThreads);
    }
    m_scalerKey = key;
  }
  if (!m_scaler) return false;

  // The scaler may write whole blocks past the end of a row, so it never writes into the
  // output itself when bars are beside the picture: they would get a stripe of junk.
  AVFrame* picture = m_inner ? m_inner.get() : m_out.get();
  if (m_wide) {
    if (!Scale(m_scaler, src, m_wide.get())) return false;
    m_change.Term(TermChroma(src, srcFmt, full), m_term.get());
    if (m_termScaler && sws_scale_frame(m_termScaler, m_termScaled.get(), m_term.get()) < 0)
      return false;
    m_change.Change(m_wide.get(), m_termScaler ? m_termScaled.get() : m_term.get(), picture);
  } else if (!Scale(m_scaler, src, picture)) {
    return false;
  }
  if (!m_inner) return true;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(m_outFormat);
  int planes = av_pix_fmt_count_planes(m_outFormat);
  for (int p = 0; p < planes; ++p) {
    int hs = p ? desc->log2_chroma_w : 0, vs = p ? desc->log2_chroma_h : 0;
    int bytesPerPixel =
        (desc->flags & AV_PIX_FMT_FLAG_PLANAR) ? 1 : av_get_bits_per_pixel(desc) / 8;
    std::uint8_t* dst =
        m_out->data[p] + (m_innerY >> vs) * m_out->linesize[p] + (m_innerX >> hs) * bytesPerPixel;
    av_image_copy_plane(dst, m_out->linesize[p], m_inner->data[p], m_inner->linesize[p],
                        av_image_get_linesize(m_outFormat, m_innerW, p),
                        AV_CEIL_RSHIFT(m_innerH, vs));
  }
  return true;
}

bool CVideoConverter::CopyTo(std::span<std::uint8_t> dst) const {
  // A larger buffer is accepted, and the bytes beyond the layout are left as they were.
  if (!m_out || dst.size() < m_layout.imageSize) return false;
  for (int p = 0; p < m_layout.planes; ++p) {
    const std::size_t row = m_layout.rowBytes[p];
    const std::size_t copy =
        std::min<std::size_t>(row, static_cast<std::size_t>(m_out->linesize[p]));
    for (int y = 0; y < m_layout.rows[p]; ++y) {
      // A bottom-up sample begins with the lowest line: of 480 rows, row 0 is taken from picture
      // row 479.
      int from = m_layout.bottomUp ? m_layout.rows[p] - 1 - y : y;
      std::uint8_t* d = dst.data() + m_layout.offset[p] + y * row;
      std::memcpy(d, m_out->data[p] + from * m_out->linesize[p], copy);
      // A sample row longer than the picture's is filled up with zeros, so no old buffer contents
      // go out.
      if (copy < row) std::memset(d + copy, 0, row - copy);
    }
  }
  return true;
}
