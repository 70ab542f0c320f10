#pragma once
// One track of an export: a data source pulled through its procedures, its samples checked
// and handed to the track's encoder. The base pulls and keeps the sample in hand; the
// picture and sound tracks read the samples and encode them.
//
// A track is asked about its properties, then primed (its first sample pulled: a track whose
// first answer is the end of data is absent), planned, opened on the muxer, and stepped
// (the sample in hand encoded, the next pulled) until it ends; then flushed.

#include "ExportPlan.h"
#include "ExportSettings.h"
#include "ExportSoundEncoder.h"
#include "ExportVideoEncoder.h"
#include "qtml/QTMovieExport.h"

#include <cstdint>

namespace qtml {

class CExportMuxer;

struct SDataSource {
  OSType trackType = 0;
  TimeScale scale = 0;
  std::int32_t trackID = 0;
  MovieExportGetPropertyUPP property = nullptr;
  MovieExportGetDataUPP data = nullptr;
  void* refCon = nullptr;
};

class CExportTrack {
 public:
  explicit CExportTrack(const SDataSource& source) : m_source(source) {}
  virtual ~CExportTrack() = default;
  CExportTrack(const CExportTrack&) = delete;
  CExportTrack& operator=(const CExportTrack&) = delete;

  // Pulls the first sample; noErr with Ended() when the source has none.
  OSErr Prime();
  bool Ended() const { return m_ended; }
  // Seconds of the sample in hand on the source's clock.
  virtual double SampleTime() const = 0;
  // Where the output's clock starts, in seconds on the source's clock; set before Open.
  void SetOrigin(double seconds) { m_origin = seconds; }

  virtual OSErr Plan(const SExportProfile& profile, const SMovieExportSettings& settings) = 0;
  virtual OSErr Open(CExportMuxer& muxer) = 0;
  // Encodes the sample in hand and pulls the next.
  OSErr Step(CExportMuxer& muxer);
  virtual OSErr Finish(CExportMuxer& muxer) = 0;

 protected:
  // The property procedure's answer, or false when it gives none.
  bool Ask(OSType property, void* value, size_t size) const;
  // The track's language as the source answers it; undetermined when it does not.
  std::uint16_t Language() const;
  // Checks the sample in hand (its description read into the track); an error fails the
  // export.
  virtual OSErr Accept(const MovieExportGetDataParams& sample) = 0;
  virtual OSErr Encode(CExportMuxer& muxer) = 0;
  virtual TimeValue NextRequest() const = 0;

  const SDataSource& Source() const { return m_source; }
  const MovieExportGetDataParams& Sample() const { return m_sample; }
  double Origin() const { return m_origin; }
  bool Primed() const { return m_pulls > 0; }

 private:
  OSErr Pull();

  SDataSource m_source;
  MovieExportGetDataParams m_sample{};
  double m_origin = 0;
  std::int64_t m_pulls = 0;
  bool m_ended = false;
};

class CExportVideoTrack : public CExportTrack {
 public:
  using CExportTrack::CExportTrack;
  double SampleTime() const override;
  OSErr Plan(const SExportProfile& profile, const SMovieExportSettings& settings) override;
  OSErr Open(CExportMuxer& muxer) override;
  OSErr Finish(CExportMuxer& muxer) override;
  const SVideoPlan& VideoPlan() const { return m_plan; }

 protected:
  OSErr Accept(const MovieExportGetDataParams& sample) override;
  OSErr Encode(CExportMuxer& muxer) override;
  TimeValue NextRequest() const override;

 private:
  std::int64_t FrameIndex(double seconds) const;
  OSErr FillTo(std::int64_t index, CExportMuxer& muxer);

  SVideoPlan m_plan;
  CExportVideoEncoder m_encoder;
  SPictureSource m_source;
  int m_stream = -1;
  std::uint16_t m_width = 0;
  std::uint16_t m_height = 0;
  TimeValue m_sampleTime = 0;
  TimeValue m_sampleDuration = 0;
  std::int64_t m_nextIndex = 0;  // the next frame of the output
  double m_indexBias = 0.5;      // where between two output frames a picture goes to the later
};

class CExportSoundTrack : public CExportTrack {
 public:
  using CExportTrack::CExportTrack;
  double SampleTime() const override;
  OSErr Plan(const SExportProfile& profile, const SMovieExportSettings& settings) override;
  OSErr Open(CExportMuxer& muxer) override;
  OSErr Finish(CExportMuxer& muxer) override;
  const SSoundPlan& SoundPlan() const { return m_plan; }

 protected:
  OSErr Accept(const MovieExportGetDataParams& sample) override;
  OSErr Encode(CExportMuxer& muxer) override;
  TimeValue NextRequest() const override;

 private:
  SSoundPlan m_plan;
  CExportSoundEncoder m_encoder;
  int m_stream = -1;
  SPcmFormat m_pcm;
  std::int32_t m_frames = 0;    // in the sample in hand
  TimeValue m_sampleTime = 0;   // of the sample in hand, in the source's frames
  std::int64_t m_expected = 0;  // the source frame that follows what was encoded
  bool m_started = false;
  int m_emptyAnswers = 0;
};

// A source the component does not write (pictures for a sound file): pulled and dropped
// beside the others, so that its samples do not pile up at the source.
class CExportDrainedTrack : public CExportTrack {
 public:
  using CExportTrack::CExportTrack;
  double SampleTime() const override { return double(m_time) / Source().scale; }
  OSErr Plan(const SExportProfile&, const SMovieExportSettings&) override { return noErr; }
  OSErr Open(CExportMuxer&) override { return noErr; }
  OSErr Finish(CExportMuxer&) override { return noErr; }

 protected:
  OSErr Accept(const MovieExportGetDataParams& sample) override;
  OSErr Encode(CExportMuxer&) override { return noErr; }
  TimeValue NextRequest() const override;

 private:
  TimeValue m_time = 0;
  TimeValue m_duration = 0;
};

}  // namespace qtml
