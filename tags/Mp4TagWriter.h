#pragma once
// Writes a tag list into a finished MPEG-4 family file (MP4, 3GP, the iPod's M4V, the PSP's
// MP4). The movie atom (moov) ends with one udta holding a metadata block (meta, hdlr, ilst)
// with the tags, what its old user data carried besides (items of types the tags do not set,
// other atoms, byte for byte), and in a 3GP file the 3GPP asset boxes, which some readers read
// instead of the item list.
//
// Where the movie atom goes:
//  - where it is, whenever the new udta fits the room there: the udta and free atoms that end
//    the movie atom and the free atoms after it, or the end of the file when it is last;
//  - otherwise, in a file that is someone's already (kKeepInPlace), to the end of the file,
//    written there before its old place becomes free, with room after it for the next edit;
//  - in a file being made (kHeaderFirst), before the media data, so that the file plays
//    while it loads: the media moves up by what the movie atom and its room need, and every
//    chunk offset with it.
// Media bytes never change.

#include "win32/WinTypes.h"

#include <optional>
#include <span>
#include <vector>

class CAtomWriter;
class CByteBuffer;
class CLookupEntry;
class CLookupList;
class CMp4MovieAtom;
class CTagFile;

enum class EMp4TagPlacement {
  // The movie atom stays where it is when the tags fit, else moves to the end; a failed write
  // is undone, so the file is as it was.
  kKeepInPlace,
  // The movie atom ends up before the media data. Moving the media cannot be undone: after a
  // failed write the file is for the caller to discard.
  kHeaderFirst,
};

// What one WriteTags did, and how each step of it ended: the one way the writer reports.
enum class EMp4TagResult {
  kWritten,         // the step, or the whole write, succeeded
  kNothingToWrite,  // an empty tag list
  kNoMemory,        // the metadata block could not be built
  kCannotOpen,
  kNoMovieAtom,  // also: a top level the writer does not handle (64-bit or open-ended sizes)
  kFragmented,   // movie fragments follow the movie atom: moving it would cut them off
  kReadFailed,
  kMalformed,    // a movie-atom child whose size is below 8 or runs past the movie atom
  kTooLarge,     // the grown movie atom would not fit a 32-bit size
  kWriteFailed,  // a write failed (kKeepInPlace: and was undone)
};

class CMp4TagWriter {
 public:
  CMp4TagWriter() = default;
  virtual ~CMp4TagWriter();
  CMp4TagWriter(const CMp4TagWriter&) = delete;
  CMp4TagWriter& operator=(const CMp4TagWriter&) = delete;

  // Opens the file, WriteTagsToFile, closes it. When the file could not be opened, read or
  // written, `systemError` receives the system's error that said why (0 for none).
  virtual EMp4TagResult WriteTags(const CLookupList& tags, const char* path,
                                  EMp4TagPlacement placement = EMp4TagPlacement::kKeepInPlace,
                                  int* systemError = nullptr);
  // Appends the udta block for the tags alone (nothing for an empty list). False when it
  // could not be built whole; the buffer is then as it was.
  virtual bool BuildUserData(const CLookupList& tags, CByteBuffer& block);
  // The parts of the block; a failed write shows in the writer, checked once at the end.
  virtual void AppendMetaVersion(CAtomWriter& block);
  virtual void AppendHandler(CAtomWriter& block);
  virtual void AppendItemList(const CLookupList& tags, CAtomWriter& block);
  virtual void AppendItem(const CLookupEntry& tag, CAtomWriter& block);
  // The 3GPP asset boxes of a 3GP file: text in UTF-8, the year as a number, the album with
  // the track number when there is one.
  virtual void AppendAssets(const CLookupList& tags, CAtomWriter& block);

  // The work of WriteTags on a file that is already open.
  EMp4TagResult WriteTagsToFile(const CLookupList& tags, CTagFile& file,
                                EMp4TagPlacement placement = EMp4TagPlacement::kKeepInPlace);

  // The track number as the C library's atoi reads it, reduced to 16 bits.
  static WORD TrackNumber(const char* text);
  // Whether the tag key gets an item (or, in a 3GP file, an asset box), by the current table.
  static bool Holds(const char* key, bool threeGpp);
  // The least room a movie atom that moves gets after it, for the edits that follow.
  static constexpr DWORD kRoom = 4096;

 private:
  struct SLayout;
  bool BuildUserData(const CLookupList& tags, const CMp4MovieAtom& movie, bool assets,
                     CByteBuffer& block);
  void AppendItemList(const CLookupList& tags, std::span<const std::span<const BYTE>> carried,
                      CAtomWriter& block);
  EMp4TagResult WriteInPlace(CTagFile& file, const SLayout& at, const CMp4MovieAtom& movie,
                             std::span<const BYTE> udta);
  EMp4TagResult MoveToEnd(CTagFile& file, const SLayout& at, const std::vector<BYTE>& moov,
                          DWORD room);
  // Null when the chunk offsets cannot follow the media: nothing was written then.
  std::optional<EMp4TagResult> MoveMediaUp(CTagFile& file, const SLayout& at,
                                           std::vector<BYTE> moov, DWORD room);
};
