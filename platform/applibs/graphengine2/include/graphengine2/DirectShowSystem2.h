#pragma once
// The engine's process-wide switches, set by the application at start-up.
//
// - sNeedsVideo / sNeedsAudio: a conversion connects the source's video (audio) to the export
//   filter only when set.
// - sLoadff: enables the media file source (every container and codec FFmpeg decodes);
//   without it no file can be opened.
// - sLoadAvi, sLoadQt, sLoadWm, sLoadRm, sLoadLame: the parsers and decoders of other media
//   frameworks; this engine has none, so they are kept and change nothing (the media file
//   source reads those formats itself).
// - sQuietLibraries: the decoding and encoding libraries keep their own messages to themselves
//   (damaged packets are still counted and reported with each item). The command line sets it;
//   QUORVANE_FFMPEG_LOG=1 in the environment lets the messages through again.
// - sCapturing, sNeedsVideoCapture, sNeedsAudioCapture: capture graphs; this engine builds
//   none, so they are kept and change nothing.

class CDirectShowSystem2 {
 public:
  static bool sCapturing;
  static bool sNeedsVideo;
  static bool sNeedsAudio;
  static bool sNeedsVideoCapture;
  static bool sNeedsAudioCapture;
  static bool sLoadAvi;
  static bool sLoadQt;
  static bool sLoadWm;
  static bool sLoadRm;
  static bool sLoadff;
  static bool sLoadLame;
  static bool sQuietLibraries;
};
