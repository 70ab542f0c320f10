#pragma once
// The configuration records a reader needs beside the coded frames, built from what FFmpeg's
// encoders hand out: the H.264 decoder configuration ('avcC') and the MPEG-4 elementary
// stream descriptor ('esds'), and H.264 frames re-framed for a movie file.

#include <cstdint>
#include <span>
#include <vector>

namespace qtml {

// An 'avcC' payload from Annex B parameter sets (SPS and PPS, start-code framed); false when
// no SPS and PPS are found. The encoders here write 8-bit 4:2:0, which is what the record
// says for the profiles that need it said.
bool BuildAvcConfig(std::span<const std::uint8_t> annexB, std::vector<std::uint8_t>& out);

// A frame of start-code framed NAL units as a movie sample holds it: each unit behind its
// 32-bit big-endian length.
void AnnexBToLengthPrefixed(std::span<const std::uint8_t> annexB, std::vector<std::uint8_t>& out);

struct CEsdsParams {
  std::uint8_t objectType;  // 0x20 MPEG-4 Visual, 0x40 MPEG-4 Audio
  std::uint8_t streamType;  // 0x04 visual, 0x05 audio
  std::uint32_t bufferSize;
  std::uint32_t maxBitRate;
  std::uint32_t averageBitRate;
  std::span<const std::uint8_t> decoderConfig;  // the encoder's extradata
};

// The payload of an 'esds' atom (version and flags first).
void BuildEsds(const CEsdsParams& params, std::vector<std::uint8_t>& out);

// Appends a big-endian atom (size, type, payload) to `out`.
void AppendAtom(std::uint32_t type, std::span<const std::uint8_t> payload,
                std::vector<std::uint8_t>& out);

}  // namespace qtml
