#pragma once
// Writes a tag list into a finished MPEG-4 family file (MP4, 3GP, the PSP's MP4): a
// udta/meta/hdlr/ilst block becomes the last child of the movie atom, which is first moved to
// the end of the file when it is not there already. Media data never moves, so the chunk
// offsets inside the movie atom stay valid.

#include "win32/WinTypes.h"

class CByteBuffer;
class CLookupEntry;
class CLookupList;
class CTagFile;

// What one WriteTags did; the exporters ignore it, tests and the fuzz target read it.
enum class EMp4TagResult {
  kWritten,
  kNothingToWrite,  // an empty tag list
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
  // Turns every udta child of the movie atom into free. Answers false without writing when
  // a child's size is below 8 or runs past the movie atom.
  virtual bool BlankUserData(CTagFile& file, ULONGLONG offset, DWORD size);
  virtual void WriteTags(const CLookupList& tags, const char* path);
  virtual void BuildUserData(const CLookupList& tags, CByteBuffer& block);
  virtual void AppendMetaVersion(CByteBuffer& block);
  virtual void AppendHandler(CByteBuffer& block);
  virtual void AppendItemList(const CLookupList& tags, CByteBuffer& block);
  virtual void AppendItem(const CLookupEntry& tag, CByteBuffer& block);

  // The work of WriteTags on a file that is already open.
  EMp4TagResult WriteTagsToFile(const CLookupList& tags, CTagFile& file);

  // The track number as the C library's atoi reads it, reduced to 16 bits.
  static WORD TrackNumber(const char* text);

 private:
  EMp4TagResult MoveMovieAtomToEnd(CTagFile& file, ULONGLONG& offset, DWORD size);

  bool mWriteFailed = false;  // set when BlankUserData's write, not the walk, failed
};
