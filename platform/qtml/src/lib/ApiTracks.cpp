// The Movie Toolbox's tracks, media and samples, as the library exports them: a movie's
// tracks, the media behind them and the samples added to it, over the movie model; the
// samples' bytes go to the movie's own file.

#include "qtml/QuickTime.h"

#include "Handles.h"
#include "MovieRecords.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

using qtml::CMediaModel;
using qtml::CTrackModel;
using namespace qtml::toolbox;

namespace {

// A caller's sample description: the record's own size, within its handle.
bool DescriptionBytes(Handle h, std::span<const std::uint8_t>& bytes) {
  // The result is a view into the handle's block, so it holds only until the handle is resized or
  // disposed.
  std::span<std::uint8_t> all = qtml::HandleBytes(h);
  // The header common to all sample descriptions takes 16 bytes, the first four being the
  // native-endian record size.
  if (all.size() < 16) return false;
  std::int32_t size = 0;
  std::memcpy(&size, all.data(), sizeof size);
  // A 100-byte handle whose record says 86 yields its first 86 bytes; one that says 120 or 8 is
  // refused. A negative size fails the first test, before the cast could make it huge.
  if (size < 16 || size_t(size) > all.size()) return false;
  bytes = all.first(size_t(size));
  return true;
}

// How a compressed sound description (version 1 or later) packs its frames.
struct CSoundPacking {
  std::uint32_t samplesPerPacket;
  std::uint32_t bytesPerFrame;  // one packet of every channel; 0 when packets vary in size
};

// Fills packing only for a description that puts more than one frame in a packet. On false the
// caller must not read it, since its fields may be unset.
bool SoundPackingOf(const std::vector<std::uint8_t>& native, CSoundPacking& packing) {
  std::int16_t version = 0;
  if (native.size() < 52) return false;
  std::memcpy(&version, native.data() + 16, sizeof version);
  if (version < 1) return false;
  std::memcpy(&packing.samplesPerPacket, native.data() + 36, 4);
  std::memcpy(&packing.bytesPerFrame, native.data() + 44, 4);
  // Ruling out 0 here also keeps AddMediaSample's modulo and division by this value defined.
  return packing.samplesPerPacket > 1;
}

}  // namespace

extern "C" {

std::int32_t GetMovieTrackCount(Movie theMovie) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  MovieRecord* movie = FindMovie(theMovie);
  Fail(movie ? noErr : invalidMovie);
  return movie ? std::int32_t(movie->model->tracks.size()) : 0;
}

Track GetMovieIndTrack(Movie theMovie, std::int32_t index) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  MovieRecord* movie = FindMovie(theMovie);
  if (!movie) {
    Fail(invalidMovie);
    return nullptr;
  }
  if (index < 1 || size_t(index) > movie->model->tracks.size()) {
    Fail(-2028);  // badTrackIndex
    return nullptr;
  }
  Fail(noErr);
  // The Track handed out is the model's own address and stays owned by the movie; FindTrack later
  // checks it against the live objects.
  return reinterpret_cast<Track>(movie->model->tracks[size_t(index - 1)].get());
}

Track NewMovieTrack(Movie theMovie, Fixed width, Fixed height, std::int16_t trackVolume) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  MovieRecord* movie = FindMovie(theMovie);
  if (!movie) {
    Fail(invalidMovie);
    return nullptr;
  }
  CTrackModel* track = qtml::AddTrackModel(*movie->model);
  track->width = std::uint32_t(width);
  track->height = std::uint32_t(height);
  track->volume = trackVolume;
  track->creationTime = track->modificationTime = MacTimeNow();
  AddLive(track, movie, Kind::track);
  Fail(noErr);
  return reinterpret_cast<Track>(track);
}

TimeValue GetTrackDuration(Track theTrack) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CTrackModel* track = FindTrack(theTrack);
  Fail(track ? noErr : invalidTrack);
  return track ? Clamp(track->duration) : 0;
}

// A track without media gives null with noErr, whereas an invalid track gives null with
// invalidTrack.
Media GetTrackMedia(Track theTrack) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CTrackModel* track = FindTrack(theTrack);
  Fail(track ? noErr : invalidTrack);
  return track ? reinterpret_cast<Media>(track->media.get()) : nullptr;
}

Media NewTrackMedia(Track theTrack, OSType mediaType, TimeScale timeScale, Handle dataRef,
                    OSType /*dataRefType*/) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CTrackModel* track = FindTrack(theTrack);
  if (!track) {
    Fail(invalidTrack);
    return nullptr;
  }
  // Media data always goes to the movie's own file.
  if (dataRef) {
    Fail(couldNotResolveDataRef);
    return nullptr;
  }
  if (track->media || timeScale <= 0 || mediaType == 0) {
    Fail(paramErr);
    return nullptr;
  }
  CMediaModel* media = qtml::AddMediaModel(*track, mediaType, std::uint32_t(timeScale));
  media->creationTime = media->modificationTime = MacTimeNow();
  // Filed under the track's movie, so that ForgetLive drops it along with that movie and
  // AddMediaSample can reach the file through OwnerOf.
  AddLive(media, OwnerOf(track), Kind::media);
  Fail(noErr);
  return reinterpret_cast<Media>(media);
}

// Adds a stretch of the track's media to its edit list. The samples must be in the media first,
// because the stretch is checked against the media's current duration.
OSErr InsertMediaIntoTrack(Track theTrack, TimeValue trackStart, TimeValue mediaTime,
                           TimeValue mediaDuration, Fixed mediaRate) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CTrackModel* track = FindTrack(theTrack);
  if (!track) return Fail(invalidTrack);
  if (!track->media) return Fail(invalidMedia);
  // Both terms are widened before the sum so that it cannot overflow. With 600 units of media, a
  // start of 500 and a length of 200 reach 700 and are refused.
  if (mediaTime < 0 || mediaDuration < 0 ||
      std::uint64_t(mediaTime) + std::uint64_t(mediaDuration) > track->media->duration)
    return Fail(invalidDuration);
  if (trackStart < -1 || mediaRate <= 0) return Fail(paramErr);
  if (mediaDuration == 0) return Fail(noErr);
  // A read track without an edit list plays its media once from the start.
  if (track->edits.empty() && track->duration > 0)
    track->edits.push_back({track->duration, 0, 0x10000});
  std::uint64_t start = std::uint64_t(trackStart);
  if (trackStart == -1) {  // -1: at the end of the track
    start = 0;
    // Edits of 100 and 250 units give a start of 350. The implied edit has to be written out
    // before this sum, otherwise the insertion would land at 0 on such a track.
    for (const auto& e : track->edits) start += e.trackDuration;
  }
  if (!qtml::InsertEdit(*track, start, mediaTime, std::uint64_t(mediaDuration), mediaRate))
    return Fail(badEditList);
  // GetTrackDuration answers from a stored value, so the durations are refreshed once the edit
  // list has changed.
  qtml::UpdateDurations(*track->movie);
  return Fail(noErr);
}

// Checks the media but opens no session; AddMediaSample does not look for a preceding call.
OSErr BeginMediaEdits(Media theMedia) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  return Fail(FindMedia(theMedia) ? noErr : invalidMedia);
}

OSErr EndMediaEdits(Media theMedia) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  return Fail(FindMedia(theMedia) ? noErr : invalidMedia);
}

// Checks its arguments first, then appends the bytes to the file and last extends the media's
// tables. No edit list changes here: InsertMediaIntoTrack must follow to place the new samples in
// the track.
OSErr AddMediaSample(Media theMedia, Handle dataIn, std::int32_t inOffset, std::uint32_t size,
                     TimeValue durationPerSample, SampleDescriptionHandle sampleDescriptionH,
                     std::int32_t numberOfSamples, std::int16_t sampleFlags,
                     TimeValue* sampleTime) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // Set before the checks so that a refused call leaves 0 and not an old value.
  if (sampleTime) *sampleTime = 0;
  CMediaModel* media = FindMedia(theMedia);
  MovieRecord* movie = OwnerOf(theMedia);
  if (!media || !movie) return Fail(invalidMedia);
  std::span<std::uint8_t> data = qtml::HandleBytes(dataIn);
  // HandleBytes gives an empty span for an invalid handle and an empty one alike, so validity is
  // asked separately; an empty handle fails the range check next.
  if (!qtml::HandleIsValid(dataIn)) return Fail(nilHandleErr);
  if (inOffset < 0 || size == 0 || std::uint64_t(inOffset) + size > data.size() ||
      numberOfSamples <= 0 || durationPerSample <= 0)
    return Fail(paramErr);
  std::uint32_t description = 0;
  if (sampleDescriptionH) {
    std::span<const std::uint8_t> bytes;
    if (!DescriptionBytes(sampleDescriptionH, bytes)) return Fail(invalidSampleDescription);
    description = qtml::DescriptionIndex(*media, bytes);
    if (description == 0) return Fail(memFullErr);
  } else if (!media->tables.sampleToChunk.empty()) {
    description = media->tables.sampleToChunk.back().descriptionIndex;
  } else {
    return Fail(invalidSampleDescription);
  }
  // The table's samples: one per frame of uncompressed data, one per packet of compressed
  // sound, whose count is in frames.
  std::uint32_t count = std::uint32_t(numberOfSamples), duration = std::uint32_t(durationPerSample);
  if (media->mediaType == SoundMediaType) {
    CSoundPacking packing;
    // With 64 frames and 34 bytes per packet, a call with 640 frames of duration 1 becomes 10
    // samples of duration 64 and must bring exactly 340 bytes. 650 frames would end inside a
    // packet and are refused.
    if (SoundPackingOf(media->tables.descriptions[description - 1], packing)) {
      if (count % packing.samplesPerPacket != 0) return Fail(paramErr);
      count /= packing.samplesPerPacket;
      std::uint64_t each = std::uint64_t(duration) * packing.samplesPerPacket;
      if (each > 0xFFFFFFFFu) return Fail(paramErr);
      duration = std::uint32_t(each);
      // Packets of one size fill the data exactly; packets that vary come one at a time.
      bool fits =
          packing.bytesPerFrame ? std::uint64_t(count) * packing.bytesPerFrame == size : count == 1;
      if (!fits) return Fail(paramErr);
    }
  }
  // One size serves all samples of the call: 1000 bytes over 4 samples make 250 each, while 1001
  // are refused. The count is at least 1 here, as only whole packets were divided out.
  if (size % count != 0) return Fail(paramErr);
  if (!media->appendable) return Fail(invalidSampleTable);
  if (!movie->file || !movie->file->IsOpen() || !movie->file->Writable())
    return Fail(dataNotOpenForWrite);
  std::uint64_t offset = 0;
  // The append comes first because it yields the file offset that AppendSamples needs.
  if (OSErr err = movie->file->AppendMedia(data.subspan(size_t(inOffset), size), offset);
      err != noErr)
    return Fail(err);
  // The old duration is the media time at which the first new sample begins, so it is read before
  // AppendSamples extends it.
  std::uint64_t before = media->duration;
  bool sync = (sampleFlags & mediaSampleNotSync) == 0;
  if (!qtml::AppendSamples(*media, offset, size, count, duration, description, sync))
    return Fail(invalidSampleTable);
  if (sampleTime) *sampleTime = Clamp(before);
  return Fail(noErr);
}

TimeValue GetMediaDuration(Media theMedia) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CMediaModel* media = FindMedia(theMedia);
  Fail(media ? noErr : invalidMedia);
  return media ? Clamp(media->duration) : 0;
}

TimeScale GetMediaTimeScale(Media theMedia) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CMediaModel* media = FindMedia(theMedia);
  Fail(media ? noErr : invalidMedia);
  return media ? TimeScale(media->timeScale) : 0;
}

void SetMediaLanguage(Media theMedia, std::int16_t language) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CMediaModel* media = FindMedia(theMedia);
  Fail(media ? noErr : invalidMedia);
  if (media) media->language = std::uint16_t(language);
}

void GetMediaHandlerDescription(Media theMedia, OSType* mediaType, StringPtr creatorName,
                                OSType* creatorManufacturer) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CMediaModel* media = FindMedia(theMedia);
  Fail(media ? noErr : invalidMedia);
  if (mediaType) *mediaType = media ? media->mediaType : 0;
  // A Pascal string keeps its length in the first byte, so this stores an empty name.
  if (creatorName) creatorName[0] = 0;
  if (creatorManufacturer) *creatorManufacturer = 0;
}

std::int32_t GetMediaSampleCount(Media theMedia) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CMediaModel* media = FindMedia(theMedia);
  Fail(media ? noErr : invalidMedia);
  // The table's count is unsigned; beyond 0x7FFFFFFF it would turn negative in the cast, so it
  // stops there.
  return media ? std::int32_t(std::min<std::uint32_t>(media->tables.sampleCount, 0x7FFFFFFF)) : 0;
}

std::int32_t GetMediaSampleDescriptionCount(Media theMedia) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CMediaModel* media = FindMedia(theMedia);
  Fail(media ? noErr : invalidMedia);
  return media ? std::int32_t(media->tables.descriptions.size()) : 0;
}

// With no return value, a bad media, index or handle shows only in the stored error.
void GetMediaSampleDescription(Media theMedia, std::int32_t index, SampleDescriptionHandle descH) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CMediaModel* media = FindMedia(theMedia);
  if (!media) {
    Fail(invalidMedia);
    return;
  }
  if (index < 1 || size_t(index) > media->tables.descriptions.size()) {
    Fail(invalidSampleDescIndex);
    return;
  }
  Fail(qtml::HandleAssign(descH, media->tables.descriptions[size_t(index - 1)]));
}

OSErr SetMediaSampleDescription(Media theMedia, std::int32_t index, SampleDescriptionHandle descH) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CMediaModel* media = FindMedia(theMedia);
  if (!media) return Fail(invalidMedia);
  if (index < 1 || size_t(index) > media->tables.descriptions.size())
    return Fail(invalidSampleDescIndex);
  std::span<const std::uint8_t> bytes;
  if (!DescriptionBytes(descH, bytes)) return Fail(invalidSampleDescription);
  // Replaced in place, so no index shifts and samples that refer to this one now use the new
  // description. The bytes are copied, and the caller's handle is left as it was.
  media->tables.descriptions[size_t(index - 1)].assign(bytes.begin(), bytes.end());
  return Fail(noErr);
}

}  // extern "C"
