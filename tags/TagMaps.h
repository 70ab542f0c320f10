#pragma once
// The vocabulary of media tags: each tag key with its display name, ID3v2.3 frame, Windows
// Media attribute, QuickTime user-data type, MP4 metadata item type and 3GPP asset box, and
// the genre names.
// The first table constructed while there is none becomes the current table, which the tag
// writers consult; when it goes, the oldest surviving table takes its place.

#include "win32/WinTypes.h"

#include <memory>

class CLookupList;

class CTagMaps {
 public:
  CTagMaps();
  ~CTagMaps();
  CTagMaps(const CTagMaps&) = delete;
  CTagMaps& operator=(const CTagMaps&) = delete;

  // The current table, or null when no table lives. It changes only while filters are
  // constructed or destroyed.
  static CTagMaps* Current();

  // Type of the first pair whose tag key is `key`; 0 when there is none or key is null.
  DWORD GetQuickTimeType(const char* key) const;
  DWORD GetMp4Type(const char* key) const;
  // The 3GPP asset box ('titl', 'perf', ...) of a 3GP file for the key; 0 when there is none.
  DWORD Get3gppAssetType(const char* key) const;

  // Every text lookup answers the stored text, or "" when nothing matches or the argument
  // is null. Lookups back to a key take the first pair in insertion order.
  const char* KeyFromFrameId(const char* frameId) const;
  const char* KeyFromWmName(const char* wmName) const;
  const char* KeyFromQuickTimeType(DWORD type) const;
  const char* KeyFromMp4Type(DWORD type) const;
  const char* KeyFromDisplayName(const char* displayName) const;
  const char* FrameIdFromKey(const char* key) const;
  const char* WmNameFromKey(const char* key) const;
  const char* DisplayNameFromKey(const char* key) const;
  const char* GenreFromNumber(const char* number) const;
  const char* NumberFromGenre(const char* genre) const;

  // Walks in insertion order; an index out of range answers "" or false.
  int DisplayNameCount() const;
  const char* DisplayNameAt(int index) const;
  int QuickTimeTypeCount() const;
  bool QuickTimeTypeAt(int index, DWORD& type, const char*& key) const;
  int Mp4TypeCount() const;
  bool Mp4TypeAt(int index, DWORD& type, const char*& key) const;
  int GenreCount() const;
  const char* GenreAt(int index) const;

 private:
  std::unique_ptr<CLookupList> m_frames;      // ID3v2.3 frame -> tag key
  std::unique_ptr<CLookupList> m_attributes;  // Windows Media attribute -> tag key
  std::unique_ptr<CLookupList> m_quickTime;   // QuickTime type (boxed code) -> tag key
  std::unique_ptr<CLookupList> m_mp4;         // MP4 item type (boxed code) -> tag key
  std::unique_ptr<CLookupList> m_assets;      // 3GPP asset type (boxed code) -> tag key
  std::unique_ptr<CLookupList> m_display;     // display name -> tag key
  std::unique_ptr<CLookupList> m_genres;      // genre number text -> genre name
};
