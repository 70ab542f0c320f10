#pragma once
// The sound converter: PCM in, the chosen sound format out. Formats, compression ids, the
// information selectors (QuickTime's and two of our own), and the records callers fill.
//
// Frames: a PCM frame is one sample of every channel. For a compressed format the converter
// counts its output in packets: SoundConverterConvertBuffer's output frames are packets, and
// a packet holds CompressionInfo::samplesPerPacket frames.
//
// Output room: one SoundConverterConvertBuffer call writes at most the bytes that
// SoundConverterGetBufferSizes answered for its input (for every format but PCM of a wider
// sample size that is never more than the input's own size); what a packetising encoder has
// not handed out yet waits for a later call. SoundConverterGetBufferSizes with a target of 0
// answers, in its output bytes, the room that SoundConverterEndConversion needs to hand out
// everything still held.

#include "qtml/QTTypes.h"

struct SoundConverterRecord;
using SoundConverter = SoundConverterRecord*;
using UnsignedFixed = std::uint32_t;  // 16.16

// Sound formats.
// As input: native-endian PCM (8-bit unsigned). As output: PCM as a movie file holds it under
// this format, 8-bit unsigned or wider samples big-endian.
constexpr OSType kSoundNotCompressed = QTFourCC("NONE");
constexpr OSType k8BitOffsetBinaryFormat = QTFourCC("raw ");   // 8-bit unsigned PCM
constexpr OSType k16BitBigEndianFormat = QTFourCC("twos");     // signed big-endian PCM
constexpr OSType k16BitLittleEndianFormat = QTFourCC("sowt");  // signed little-endian PCM
constexpr OSType kULawCompression = QTFourCC("ulaw");
constexpr OSType kALawCompression = QTFourCC("alaw");
constexpr OSType kIMACompression = QTFourCC("ima4");    // 34-byte packets of 64 frames per channel
constexpr OSType kMPEG4AudioFormat = QTFourCC("mp4a");  // AAC-LC

// CompressionInfo::compressionID.
constexpr std::int16_t notCompressed = 0;
constexpr std::int16_t fixedCompression = -1;
constexpr std::int16_t variableCompression = -2;

// SoundComponentData::flags.
constexpr std::int32_t kNoRealtimeProcessing = 0x80;  // the conversion may take its time

// Information selectors.
constexpr OSType siCompressionChannels = QTFourCC("cpct");  // Set: std::int16_t* channel count
// Get: Handle* out, a new handle the caller disposes, holding the atoms ('frma', the
// format's own atom, 'esds' for 'mp4a', a terminator) that the sound description's 'wave'
// extension carries. Set: a pointer to those bytes, as Get gave them.
constexpr OSType siDecompressionParams = QTFourCC("wave");
constexpr OSType siCompressionFactor = QTFourCC("cmfa");  // Get: CompressionInfo*
// Get: std::int16_t*, the channels of the output. A format that takes only two channels
// ('ima4', 'mp4a') gets more than two mixed down to stereo; the sound description must
// carry this count.
constexpr OSType siNumberChannels = QTFourCC("chan");
// Ours. Get: Handle* out, a new handle the caller disposes, holding one std::uint32_t
// (native-endian) per packet that the last SoundConverterConvertBuffer or
// SoundConverterEndConversion call wrote, in the order the packets follow each other in its
// output. A packet is one media sample of samplesPerPacket frames; 'mp4a' packets vary in
// size, and each must be added as a sample of its own.
constexpr OSType siCompressionPacketSizes = QTFourCC("Pksz");
// Ours. Get: std::uint32_t*, the encoder's delay in frames: the first this many frames of
// the decoded sound precede the input's first frame. A track that starts its edit this far
// into its media starts its sound with the input (0 for PCM, ulaw, alaw and ima4).
constexpr OSType siCompressionPrimingFrames = QTFourCC("Prim");
// Ours. Get and Set: std::uint32_t*, the bit rate of 'mp4a' in bits per second (64 kbit/s per
// channel unless set); set it before the first conversion.
constexpr OSType siCompressionBitRate = QTFourCC("Brat");

constexpr OSErr badFormat = -206;  // a format or layout the converter cannot take
constexpr OSErr siUnknownInfoType = -231;

struct SoundComponentData {
  std::int32_t flags;
  OSType format;
  std::int16_t numChannels;
  std::int16_t sampleSize;  // bits
  UnsignedFixed sampleRate;
  std::int32_t sampleCount;
  std::uint8_t* buffer;
  std::int32_t reserved;
};

struct CompressionInfo {
  std::int32_t recordSize;
  OSType format;
  std::int16_t compressionID;
  std::uint16_t samplesPerPacket;
  std::uint16_t bytesPerPacket;  // per channel; 0 when packets vary in size
  std::uint16_t bytesPerSample;
  std::uint16_t futureUse1;
};
static_assert(sizeof(CompressionInfo) == 20);
using CompressionInfoPtr = CompressionInfo*;
