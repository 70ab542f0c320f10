/*
 * Cuts start-code framed H.264 bytes into spans that view the caller's buffer, then rewrites them
 * as a configuration record or as length-prefixed units. The MPEG-4 descriptors are built from the
 * inside out in temporary buffers, since each length precedes its body. The three builders clear
 * their output before writing, while AppendAtom adds to what is there.
 */
#include "CodecConfig.h"

#include "movie/ByteReader.h"

#include <cstddef>

namespace qtml {
namespace {

// The NAL units between start codes (00 00 01, or 00 00 00 01).
std::vector<std::span<const std::uint8_t>> NalUnits(std::span<const std::uint8_t> b) {
  constexpr size_t kNone = SIZE_MAX;
  std::vector<std::span<const std::uint8_t>> units;
  size_t i = 0, start = kNone;
  // Ends the open unit, if there is one. Bytes before the first start code are dropped and so is
  // an empty unit, which is why callers can read unit[0].
  auto close = [&](size_t end) {
    if (start == kNone) return;
    while (end > start && b[end - 1] == 0) --end;  // trailing zeros belong to the next start code
    if (end > start) units.push_back(b.subspan(start, end - start));
  };
  while (i + 3 <= b.size()) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      close(i);
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  close(b.size());
  return units;
}

// A descriptor: tag, then its length in the shortest form.
void Descriptor(CAtomWriter& w, std::uint8_t tag, const std::vector<std::uint8_t>& body) {
  w.U8(tag);
  size_t n = body.size();
  std::uint8_t groups[4];
  int count = 0;
  // Splits the length into 7-bit groups, lowest first; the loop below writes them highest first,
  // with the top bit set on all but the last. A length of 200 becomes 0x81 0x48.
  do {
    groups[count++] = std::uint8_t(n & 0x7F);
    n >>= 7;
  } while (n && count < 4);
  for (int i = count - 1; i >= 0; --i) w.U8(std::uint8_t(groups[i] | (i ? 0x80 : 0)));
  w.Bytes(body);
}

}  // namespace

bool BuildAvcConfig(std::span<const std::uint8_t> annexB, std::vector<std::uint8_t>& out) {
  std::vector<std::span<const std::uint8_t>> sps, pps;
  for (auto unit : NalUnits(annexB)) {
    std::uint8_t type = unit[0] & 0x1F;
    // Bytes 1 to 3 of the first SPS are copied into the record, so a shorter unit is passed over.
    if (type == 7 && unit.size() >= 4) sps.push_back(unit);
    if (type == 8) pps.push_back(unit);
  }
  // The counts go into a 5-bit and an 8-bit field, hence 31 and 255. A refusal leaves `out`
  // untouched.
  if (sps.empty() || pps.empty() || sps.size() > 31 || pps.size() > 255) return false;
  out.clear();
  CAtomWriter w(out);
  w.U8(1);
  w.U8(sps[0][1]);  // profile
  w.U8(sps[0][2]);  // constraint flags
  w.U8(sps[0][3]);  // level
  w.U8(0xFF);       // 4-byte lengths
  w.U8(std::uint8_t(0xE0 | sps.size()));
  for (auto s : sps) w.U16(std::uint16_t(s.size())), w.Bytes(s);
  w.U8(std::uint8_t(pps.size()));
  for (auto p : pps) w.U16(std::uint16_t(p.size())), w.Bytes(p);
  std::uint8_t profile = sps[0][1];
  if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
    w.U8(0xFC | 1);  // 4:2:0
    w.U8(0xF8);      // 8-bit luma
    w.U8(0xF8);      // 8-bit chroma
    w.U8(0);         // no SPS extensions
  }
  return true;
}

void AnnexBToLengthPrefixed(std::span<const std::uint8_t> annexB, std::vector<std::uint8_t>& out) {
  out.clear();
  CAtomWriter w(out);
  for (auto unit : NalUnits(annexB)) {
    // 00 00 01 65 88 comes out as 00 00 00 02 65 88.
    w.U32(std::uint32_t(unit.size()));
    w.Bytes(unit);
  }
}

void BuildEsds(const CEsdsParams& p, std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> specific(p.decoderConfig.begin(), p.decoderConfig.end());
  std::vector<std::uint8_t> config;
  CAtomWriter c(config);
  c.U8(p.objectType);
  c.U8(std::uint8_t((p.streamType << 2) | 1));
  c.U8(std::uint8_t(p.bufferSize >> 16)), c.U16(std::uint16_t(p.bufferSize));
  c.U32(p.maxBitRate);
  c.U32(p.averageBitRate);
  if (!specific.empty()) Descriptor(c, 0x05, specific);
  std::vector<std::uint8_t> es;
  CAtomWriter e(es);
  e.U16(0);  // ES id
  e.U8(0);   // no dependence, URL or OCR stream
  Descriptor(e, 0x04, config);
  Descriptor(e, 0x06, {0x02});  // SL config: predefined for MP4 files
  out.clear();
  CAtomWriter w(out);
  w.U32(0);  // version and flags
  Descriptor(w, 0x03, es);
}

void AppendAtom(std::uint32_t type, std::span<const std::uint8_t> payload,
                std::vector<std::uint8_t>& out) {
  CAtomWriter w(out);
  size_t at = w.Begin(type);
  w.Bytes(payload);
  w.End(at);
}

}  // namespace qtml
