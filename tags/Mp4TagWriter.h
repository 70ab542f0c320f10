#pragma once
// Writes a tag list into a finished MPEG-4 family file (MP4, 3GP, the PSP's MP4): a
// udta/meta/hdlr/ilst block becomes the last child of the movie atom, which is first moved to
// the end of the file when it is not there already. Media data never moves, so the chunk
// offsets inside the movie atom stay valid.

#include "win32/WinTypes.h"

class CAtomWriter;
class CByteBuffer;
class CLookupEntry;
class CLookupList;
class CTagFile;

// What one WriteTags did, and how each step of it ended: the one way the writer reports.
enum class EMp4TagResult {
  kWritten,         // the step, or the whole write, succeeded
  kNothingToWrite,  // an empty tag list
  kNoMemory,        // the metadata block could not be built
  kCannotOpen,
  kNoMovieAtom,  // also: a top level the writer does not handle (64-bit or open-ended sizes)
  kReadFailed,
  kMalformed,    // a movie-atom child whose size is below 8 or runs past the movie atom
  kTooLarge,     // the grown movie atom would not fit a 32-bit size
  kWriteFailed,  // a write failed; the file was put back into a playable state
};

class CMp4TagWriter {
 public:
  CMp4TagWriter() = default;
  virtual ~CMp4TagWriter();
  CMp4TagWriter(const CMp4TagWriter&) = delete;
  CMp4TagWriter& operator=(const CMp4TagWriter&) = delete;

  // Finds the top-level movie atom. Answers false, too, when the top-level atoms do not
  // cover the file exactly with 32-bit sizes: appending to such a file could not be undone
  // safely or would land inside another atom.
  virtual bool FindMovieAtom(CTagFile& file, ULONGLONG& offset, DWORD& size, bool& atEnd);
  // Turns every udta child of the movie atom into free: kWritten. kMalformed without writing
  // when a child's size is below 8 or runs past the movie atom; kReadFailed, kWriteFailed.
  virtual EMp4TagResult BlankUserData(CTagFile& file, ULONGLONG offset, DWORD size);
  // Opens the file, WriteTagsToFile, closes it.
  virtual EMp4TagResult WriteTags(const CLookupList& tags, const char* path);
  // Appends the udta block for the tags (nothing for an empty list). False when it could not
  // be built whole; the buffer is then as it was.
  virtual bool BuildUserData(const CLookupList& tags, CByteBuffer& block);
  // The parts of the block; a failed write shows in the writer, checked once at the end.
  virtual void AppendMetaVersion(CAtomWriter& block);
  virtual void AppendHandler(CAtomWriter& block);
  virtual void AppendItemList(const CLookupList& tags, CAtomWriter& block);
  virtual void AppendItem(const CLookupEntry& tag, CAtomWriter& block);

  // The work of WriteTags on a file that is already open.
  EMp4TagResult WriteTagsToFile(const CLookupList& tags, CTagFile& file);

  // The track number as the C library's atoi reads it, reduced to 16 bits.
  static WORD TrackNumber(const char* text);

 private:
  EMp4TagResult MoveMovieAtomToEnd(CTagFile& file, ULONGLONG& offset, DWORD size);
};
