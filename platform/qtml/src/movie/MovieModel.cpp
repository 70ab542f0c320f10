/*
 * Builds and edits the in-memory form of a movie: its tracks, media, sample tables and edit lists.
 * A movie is made first, then a track, then its media; DescriptionIndex supplies the index that
 * AppendSamples stores with each chunk, and InsertEdit places media time on the track.
 * AppendSamples changes only the media, so edits and the track and movie durations need their own
 * calls, with UpdateDurations last. Child lists set the order of atoms in each container, and
 * marked entries stand for atoms generated from the model. SwapDescription converts sample
 * descriptions between file and memory byte order.
 */
#include "MovieModel.h"

#include "qtml/QTTypes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace qtml {
namespace {

// Tables of one media stay well below what memory allows.
constexpr std::uint64_t kMaxTableEntries = 1u << 26;
// Also keeps the linear search in DescriptionIndex short.
constexpr size_t kMaxDescriptions = 1u << 12;

// Makes a placeholder that holds only a position in its container; its bytes stay empty because
// the content comes from the model.
CChildAtom Generated(std::uint32_t type) {
  CChildAtom child;
  child.type = type;
  child.generated = true;
  return child;
}

// Converts a value between time scales, rounding to the nearest unit. 1001 units at scale 30000
// become (1001 * 600 + 15000) / 30000 = 20 at scale 600. The 128-bit product cannot overflow, a
// result too large for 64 bits is held at the maximum, and a zero source scale gives 0.
std::uint64_t Scale(std::uint64_t value, std::uint64_t to, std::uint64_t from) {
  if (from == 0) return 0;
  unsigned __int128 v = (unsigned __int128)value * to + from / 2;
  v /= from;
  return v > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                       : std::uint64_t(v);
}

}  // namespace

std::unique_ptr<CMovieModel> NewMovieModel() {
  auto movie = std::make_unique<CMovieModel>();
  movie->moovChildren.push_back(Generated(QTFourCC("mvhd")));
  movie->moovChildren.push_back(Generated(QTFourCC("udta")));
  return movie;
}

CTrackModel* AddTrackModel(CMovieModel& movie) {
  auto track = std::make_unique<CTrackModel>();
  track->movie = &movie;
  std::uint32_t highest = 0;
  for (const auto& t : movie.tracks) highest = std::max(highest, t->trackId);
  // Takes the larger of the two so that a stored nextTrackId that is too low cannot repeat an ID
  // in use. With tracks 1 and 5 and a stored value of 2, the new track gets 6 and the next value
  // is 7.
  track->trackId = std::max(movie.nextTrackId, highest + 1);
  movie.nextTrackId = track->trackId + 1;
  track->trakChildren = {Generated(QTFourCC("tkhd")), Generated(QTFourCC("edts")),
                         Generated(QTFourCC("mdia"))};
  track->edtsChildren = {Generated(QTFourCC("elst"))};
  // The new trak goes after the last trak (or after mvhd), before udta and the rest.
  auto& children = movie.moovChildren;
  // The loop keeps the last match, so the new marker follows every generated trak. This matches
  // the push to the end of movie.tracks, which has to keep the same order as the markers.
  auto at = children.end();
  for (auto it = children.begin(); it != children.end(); ++it)
    if ((it->generated && it->type == QTFourCC("trak")) ||
        (it->generated && it->type == QTFourCC("mvhd")))
      at = it + 1;
  // Reached with a trailing udta only when there is no generated mvhd or trak to follow; the track
  // then goes just before udta.
  if (at == children.end() && !children.empty() && children.back().type == QTFourCC("udta"))
    at = children.end() - 1;
  children.insert(at, Generated(QTFourCC("trak")));
  movie.tracks.push_back(std::move(track));
  // The pointer stays good when more tracks are added, since the vector moves only the owning
  // pointers and not the tracks.
  return movie.tracks.back().get();
}

// Any media the track already had is destroyed, and pointers to it with it. Every type other than
// 'soun' gets a video media header.
CMediaModel* AddMediaModel(CTrackModel& track, std::uint32_t mediaType, std::uint32_t timeScale) {
  auto media = std::make_unique<CMediaModel>();
  media->track = &track;
  media->mediaType = mediaType;
  media->timeScale = timeScale;
  media->language = kQTUndeterminedLanguage;
  media->mdiaChildren = {Generated(QTFourCC("mdhd")), Generated(QTFourCC("hdlr")),
                         Generated(QTFourCC("minf"))};
  std::uint32_t header = mediaType == QTFourCC("soun") ? QTFourCC("smhd") : QTFourCC("vmhd");
  media->minfChildren = {Generated(header), Generated(QTFourCC("hdlr")),
                         Generated(QTFourCC("dinf")), Generated(QTFourCC("stbl"))};
  media->stblChildren = {Generated(QTFourCC("stsd")), Generated(QTFourCC("stts")),
                         Generated(QTFourCC("stss")), Generated(QTFourCC("stsc")),
                         Generated(QTFourCC("stsz")), Generated(QTFourCC("stco"))};
  track.media = std::move(media);
  return track.media.get();
}

std::uint64_t MediaDurationInMovieScale(const CMediaModel& media, std::uint32_t movieScale) {
  return Scale(media.duration, movieScale, media.timeScale);
}

// Edit lengths are already in the movie time scale, so they add up directly, empty edits included:
// 300 and 900 give 1200. A track without edits keeps the duration stored in it, which still counts
// toward the longest.
void UpdateDurations(CMovieModel& movie) {
  std::uint64_t longest = 0;
  for (const auto& track : movie.tracks) {
    if (!track->edits.empty()) {
      std::uint64_t sum = 0;
      for (const CEdit& e : track->edits) sum += e.trackDuration;
      track->duration = sum;
    }
    longest = std::max(longest, track->duration);
  }
  movie.duration = longest;
}

// Each call records one chunk of `count` equal samples lying together at `offset`. The size must
// divide evenly: 400 bytes for 4 samples is 100 each, while 402 is refused.
bool AppendSamples(CMediaModel& media, std::uint64_t offset, std::uint32_t size,
                   std::uint32_t count, std::uint32_t duration, std::uint32_t descriptionIndex,
                   bool sync) {
  CSampleTables& t = media.tables;
  if (!media.appendable || count == 0 || size == 0 || size % count != 0) return false;
  if (std::uint64_t(t.sampleCount) + count > std::numeric_limits<std::uint32_t>::max())
    return false;
  if (t.chunkOffsets.size() + 1 > kMaxTableEntries || t.timeToSample.size() + 1 > kMaxTableEntries)
    return false;
  std::uint32_t each = size / count;
  bool uniform = t.sampleCount == 0 || (t.uniformSize != 0 && t.uniformSize == each);
  // The first sample of another size ends the shared size, so the earlier samples are written out.
  // Three of 100 bytes followed by one of 250 give the sizes 100, 100, 100, 250. The tables
  // describe the same samples after this step, even if a later check refuses the new ones.
  if (!uniform && t.uniformSize != 0) {
    if (std::uint64_t(t.sampleCount) + count > kMaxTableEntries) return false;
    t.sizes.assign(t.sampleCount, t.uniformSize);
    t.uniformSize = 0;
  }
  if (!uniform && t.sizes.size() + count > kMaxTableEntries) return false;
  // Without a table every sample counts as sync, so the first one that is not forces a table
  // listing all the earlier ones. After three sync samples it holds 1, 2, 3, and sample 4 is
  // simply absent.
  if (!sync && !t.hasSyncTable) {
    if (std::uint64_t(t.sampleCount) + count > kMaxTableEntries) return false;
    t.syncSamples.clear();
    for (std::uint32_t n = 1; n <= t.sampleCount; ++n) t.syncSamples.push_back(n);
    t.hasSyncTable = true;
  }
  if (sync && t.hasSyncTable && t.syncSamples.size() + count > kMaxTableEntries) return false;

  // Sample numbers start at 1, and this must be taken before sampleCount grows.
  std::uint32_t first = t.sampleCount + 1;
  if (uniform) {
    t.uniformSize = each;
  } else {
    t.sizes.insert(t.sizes.end(), count, each);
  }
  t.sampleCount += count;
  if (sync && t.hasSyncTable)
    for (std::uint32_t n = 0; n < count; ++n) t.syncSamples.push_back(first + n);

  // Samples of equal duration extend the last run. A new run starts when the duration changes or
  // the 32-bit count would overflow.
  if (!t.timeToSample.empty() && t.timeToSample.back().delta == duration &&
      std::uint64_t(t.timeToSample.back().count) + count <=
          std::numeric_limits<std::uint32_t>::max())
    t.timeToSample.back().count += count;
  else
    t.timeToSample.push_back({count, duration});

  t.chunkOffsets.push_back(offset);
  std::uint32_t chunk = std::uint32_t(t.chunkOffsets.size());
  // An entry holds for all chunks up to the next entry, so one is added only when something
  // changes. Two chunks of 10 samples and then one of 4 give entries at chunks 1 and 3.
  if (t.sampleToChunk.empty() || t.sampleToChunk.back().samplesPerChunk != count ||
      t.sampleToChunk.back().descriptionIndex != descriptionIndex)
    t.sampleToChunk.push_back({chunk, count, descriptionIndex});

  media.duration += std::uint64_t(count) * duration;
  return true;
}

// Descriptions are compared byte for byte in native order, so the same record in file order would
// count as a new one. 0 means the table is full and is not a valid index.
std::uint32_t DescriptionIndex(CMediaModel& media, std::span<const std::uint8_t> native) {
  auto& descs = media.tables.descriptions;
  for (size_t i = 0; i < descs.size(); ++i)
    if (descs[i].size() == native.size() &&
        std::equal(native.begin(), native.end(), descs[i].begin()))
      return std::uint32_t(i + 1);
  if (descs.size() >= kMaxDescriptions) return 0;
  descs.emplace_back(native.begin(), native.end());
  return std::uint32_t(descs.size());
}

bool InsertEdit(CTrackModel& track, std::uint64_t trackStart, std::int64_t mediaTime,
                std::uint64_t mediaDuration, std::int32_t rate) {
  if (!track.media || !track.movie || rate <= 0 || track.media->timeScale == 0) return false;
  // An insertion adds at most two entries: a gap and the edit, or the edit and the tail of a split
  // one.
  if (track.edits.size() + 2 > kMaxTableEntries) return false;
  const std::uint32_t movieScale = track.movie->timeScale;
  const std::uint32_t mediaScale = track.media->timeScale;
  // A rate above 1.0 plays the media in less movie time.
  std::uint64_t length =
      Scale(Scale(mediaDuration, movieScale, mediaScale), 0x10000, std::uint32_t(rate));
  CEdit edit{length, mediaTime, rate};

  std::uint64_t total = 0;
  for (const CEdit& e : track.edits) total += e.trackDuration;
  if (trackStart >= total) {
    // With edits totalling 600 and a start of 900, an empty edit of 300 fills the gap.
    if (trackStart > total) track.edits.push_back({trackStart - total, -1, 0x10000});
    track.edits.push_back(edit);
    return true;
  }
  std::uint64_t at = 0;
  for (size_t i = 0; i < track.edits.size(); ++i) {
    CEdit& e = track.edits[i];
    // Strictly less, so a start on the boundary between two edits belongs to the later one and
    // needs no split.
    if (trackStart < at + e.trackDuration) {
      std::uint64_t into = trackStart - at;
      if (into == 0) {
        track.edits.insert(track.edits.begin() + std::ptrdiff_t(i), edit);
        return true;
      }
      // The start falls inside this edit, which is cut in two around the new one. Cutting a
      // 600-unit edit at 200 leaves 200 before and 400 after. At media scale 44100, movie scale
      // 600 and rate 1.0 the tail starts 14700 media units further on. An empty edit keeps -1 in
      // both halves.
      CEdit tail = e;
      tail.trackDuration = e.trackDuration - into;
      if (e.mediaTime >= 0)
        tail.mediaTime = e.mediaTime + std::int64_t(Scale(Scale(into, mediaScale, movieScale),
                                                          std::uint32_t(e.rate), 0x10000));
      // The edit has to be shortened before the insert, which may move the vector's storage and
      // leave `e` dangling.
      e.trackDuration = into;
      track.edits.insert(track.edits.begin() + std::ptrdiff_t(i) + 1, {edit, tail});
      return true;
    }
    at += e.trackDuration;
  }
  return false;
}

namespace {

// The byte position and width of one number inside a description record.
struct Field {
  std::uint16_t offset;
  std::uint8_t width;
};

constexpr Field kCommon[] = {{0, 4}, {4, 4}, {8, 4}, {12, 2}, {14, 2}};
// Bytes 50 to 81 are not listed and keep their order.
constexpr Field kImage[] = {{16, 2}, {18, 2}, {20, 4}, {24, 4}, {28, 4}, {32, 2}, {34, 2},
                            {36, 4}, {40, 4}, {44, 4}, {48, 2}, {82, 2}, {84, 2}};
constexpr Field kSound[] = {{16, 2}, {18, 2}, {20, 4}, {24, 2}, {26, 2}, {28, 2}, {30, 2}, {32, 4}};
// The version 1 and version 2 lists both start at byte 36, where the common sound fields end, so
// at most one of them may be applied.
constexpr Field kSoundV1[] = {{36, 4}, {40, 4}, {44, 4}, {48, 4}};
constexpr Field kSoundV2[] = {{36, 4}, {40, 8}, {48, 4}, {52, 4},
                              {56, 4}, {60, 4}, {64, 4}, {68, 4}};

// Reversing a field twice restores it, so one list serves both directions. A field that does not
// fit wholly in the record is skipped, and bytes outside the lists, such as extensions, stay as
// they are.
template <size_t N>
void SwapFields(const Field (&fields)[N], std::span<std::uint8_t> bytes) {
  for (const Field& f : fields)
    if (size_t(f.offset) + f.width <= bytes.size())
      std::reverse(bytes.begin() + f.offset, bytes.begin() + f.offset + f.width);
}

}  // namespace

void SwapDescription(std::uint32_t mediaType, std::span<std::uint8_t> bytes, bool fromFile) {
  if constexpr (std::endian::native == std::endian::big) return;
  // The version decides the sound record's length; read it in the order it is in now.
  std::uint16_t version = 0;
  // This must come before the swaps, because the first sound field reverses these two bytes. File
  // bytes 00 01 and little-endian memory bytes 01 00 both give version 1; a record too short to
  // hold it counts as version 0.
  if (bytes.size() >= 18)
    version = fromFile ? std::uint16_t((bytes[16] << 8) | bytes[17])
                       : std::uint16_t(bytes[16] | (bytes[17] << 8));
  // The fields up to byte 16 are swapped for every media type; types other than video and sound
  // get nothing more.
  SwapFields(kCommon, bytes);
  if (mediaType == QTFourCC("vide")) {
    SwapFields(kImage, bytes);
  } else if (mediaType == QTFourCC("soun")) {
    SwapFields(kSound, bytes);
    if (version == 1)
      SwapFields(kSoundV1, bytes);
    else if (version == 2)
      SwapFields(kSoundV2, bytes);
  }
}

}  // namespace qtml
