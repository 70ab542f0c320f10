#pragma once
// What a movie atom holds, as the Movie Toolbox edits it. Atoms the toolbox does not edit
// are kept as their bytes, in their places: every container remembers the order of its
// children, with the atoms it writes itself marked as generated.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qtml {

// One child of a container: generated from the model, or carried as it was read.
struct CChildAtom {
  std::uint32_t type = 0;
  bool generated = false;
  std::vector<std::uint8_t> bytes;  // the whole atom, header included, when carried
};

struct CStscEntry {
  std::uint32_t firstChunk;
  std::uint32_t samplesPerChunk;
  std::uint32_t descriptionIndex;
};

struct CSttsEntry {
  std::uint32_t count;
  std::uint32_t delta;
};

struct CSampleTables {
  // Sample descriptions as callers see them: native-endian records, extensions after them.
  std::vector<std::vector<std::uint8_t>> descriptions;
  std::vector<CSttsEntry> timeToSample;
  bool hasSyncTable = false;               // no table: every sample is a sync sample
  std::vector<std::uint32_t> syncSamples;  // 1-based sample numbers
  std::vector<CStscEntry> sampleToChunk;
  std::uint32_t uniformSize = 0;  // 0: the sizes table holds every sample's size
  std::uint32_t sampleCount = 0;
  std::vector<std::uint32_t> sizes;
  std::vector<std::uint64_t> chunkOffsets;
};

struct CTrackModel;

struct CMediaModel {
  CTrackModel* track = nullptr;
  std::uint32_t mediaType = 0;  // the handler's subtype: 'vide', 'soun', ...
  std::uint8_t version = 0;
  std::uint32_t flags = 0;
  std::uint64_t creationTime = 0;
  std::uint64_t modificationTime = 0;
  std::uint32_t timeScale = 0;
  std::uint64_t duration = 0;
  std::uint16_t language = 0;  // packed ISO 639-2/T, or a Macintosh code below 0x400
  std::uint16_t quality = 0;
  CSampleTables tables;
  // Samples can be added only to tables that we made or that read back consistent.
  bool appendable = true;
  std::vector<CChildAtom> mdiaChildren;
  std::vector<CChildAtom> minfChildren;
  std::vector<CChildAtom> stblChildren;
};

struct CEdit {
  std::uint64_t trackDuration;  // movie time scale
  std::int64_t mediaTime;       // -1: an empty edit
  std::int32_t rate;            // 16.16
};

struct CMovieModel;

struct CTrackModel {
  CMovieModel* movie = nullptr;
  std::uint8_t version = 0;
  std::uint32_t flags = 0x0F;  // enabled, in movie, in preview, in poster
  std::uint64_t creationTime = 0;
  std::uint64_t modificationTime = 0;
  std::uint32_t trackId = 0;
  std::uint64_t duration = 0;  // movie time scale
  std::int16_t layer = 0;
  std::int16_t alternateGroup = 0;
  std::int16_t volume = 0;
  std::uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  std::uint32_t width = 0;  // 16.16
  std::uint32_t height = 0;
  std::vector<CEdit> edits;  // empty: the media plays once from the track's start
  std::uint8_t editListVersion = 0;
  std::unique_ptr<CMediaModel> media;
  std::vector<CChildAtom> trakChildren;
  std::vector<CChildAtom> edtsChildren;
};

// A user-data item: its type and its contents as stored in the file.
struct CUserDataItem {
  std::uint32_t type;
  std::vector<std::uint8_t> data;
};

struct CUserDataModel {
  std::vector<CUserDataItem> items;
  std::vector<std::uint8_t> tail;  // bytes after the last readable item, kept as they were
};

struct CMovieModel {
  std::uint8_t version = 0;
  std::uint32_t flags = 0;
  std::uint64_t creationTime = 0;
  std::uint64_t modificationTime = 0;
  std::uint32_t timeScale = 600;
  std::uint64_t duration = 0;
  std::uint32_t rate = 0x10000;
  std::uint16_t volume = 0x100;
  std::uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  std::uint32_t previewTime = 0, previewDuration = 0, posterTime = 0;
  std::uint32_t selectionTime = 0, selectionDuration = 0, currentTime = 0;
  std::uint32_t nextTrackId = 1;
  std::vector<std::unique_ptr<CTrackModel>> tracks;
  CUserDataModel userData;
  // Tracks appear at the moov children marked generated 'trak', in order.
  std::vector<CChildAtom> moovChildren;
};

// A new, empty movie with the standard layout.
std::unique_ptr<CMovieModel> NewMovieModel();
// A new track (and its media, when mediaType is not 0) with the standard layouts.
CTrackModel* AddTrackModel(CMovieModel& movie);
CMediaModel* AddMediaModel(CTrackModel& track, std::uint32_t mediaType, std::uint32_t timeScale);

// Durations follow from the edits and the media: tkhd from the edits (or the media when
// there are none), mvhd from the longest track.
void UpdateDurations(CMovieModel& movie);
std::uint64_t MediaDurationInMovieScale(const CMediaModel& media, std::uint32_t movieScale);

// Reads a movie atom (header included). Null when it is malformed in a way that leaves no
// movie; damaged tracks are kept as carried bytes.
std::unique_ptr<CMovieModel> ParseMovieAtom(std::span<const std::uint8_t> atom);
// Builds the movie atom; false when it would not fit a 32-bit atom.
bool BuildMovieAtom(const CMovieModel& movie, std::vector<std::uint8_t>& out);

// Sample descriptions are big-endian in the file and native-endian in memory; the same
// field list turns either into the other.
void SwapDescription(std::uint32_t mediaType, std::span<std::uint8_t> bytes, bool fromFile);

// Adds samples whose bytes were written at `offset`; false when the tables cannot take
// them (not appendable, or a table would outgrow its limits).
bool AppendSamples(CMediaModel& media, std::uint64_t offset, std::uint32_t size,
                   std::uint32_t count, std::uint32_t duration, std::uint32_t descriptionIndex,
                   bool sync);

// Index (1-based) of a description equal to these bytes, after adding it when new.
std::uint32_t DescriptionIndex(CMediaModel& media, std::span<const std::uint8_t> native);

// Inserts media time [mediaTime, mediaTime + mediaDuration) at trackStart (movie time
// scale); a start past the end leaves an empty edit before it.
bool InsertEdit(CTrackModel& track, std::uint64_t trackStart, std::int64_t mediaTime,
                std::uint64_t mediaDuration, std::int32_t rate);

}  // namespace qtml
