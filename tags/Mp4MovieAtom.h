#pragma once
// The movie atom of an MPEG-4 family file as the tag writer edits it: its children read with
// every size checked against the atom, the user data it carries over to a new udta, a compact
// copy with a new udta, and the chunk offsets that must follow the media when it moves.

#include "qtml/QTTypes.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <span>
#include <vector>

// Whether an atom of this type only holds room ('free' or 'skip').
bool Mp4IsFree(DWORD type);

// One atom: where it begins (in the file, or in its parent's bytes), its whole size and type.
struct SMp4Atom {
  std::uint64_t offset;
  std::uint64_t size;
  DWORD type;
};

// The atoms that cover bytes [begin, end) exactly, each with a 32-bit size of at least 8; false
// when they do not (a size below 8, open-ended or 64-bit, or running past the end).
bool Mp4Children(std::span<const BYTE> bytes, std::uint64_t begin, std::uint64_t end,
                 std::vector<SMp4Atom>& atoms);

// The contents of a metadata atom (meta), after its header: its handler type, and when that
// is 'mdir' (the item list readers take for tags) the items of its item list, each whole.
// False when it does not read: no handler first, or children that do not cover it. An MP4 meta
// begins with its version and flags, a QuickTime one does not; either is read.
bool Mp4MetadataItems(std::span<const BYTE> contents, DWORD& handler,
                      std::vector<std::span<const BYTE>>& items);

class CMp4MovieAtom {
 public:
  // False when the children do not cover the atom exactly.
  bool Parse(std::vector<BYTE> bytes);

  const std::vector<BYTE>& Bytes() const { return m_bytes; }
  const std::vector<SMp4Atom>& Children() const { return m_children; }
  // Movie fragments follow this movie ('mvex'): the file is more than its movie atom says.
  bool Fragmented() const;
  // Where the run of udta and free children that ends the atom begins (the atom's size when
  // there is none): the room a new udta can take without moving anything else.
  std::uint64_t TailStart() const;
  // The children of every udta child, in order, whole; a udta whose children do not cover it
  // carries nothing over.
  std::vector<std::span<const BYTE>> UserDataChildren() const;
  // Every child but udta and free, then `udta`, under a new header; false when that would not
  // fit a 32-bit size.
  bool WithUserData(std::span<const BYTE> udta, std::vector<BYTE>& out) const;

  // Adds `shift` to every chunk offset of a movie atom's sample tables that lies in
  // [from, to), the media that moves. False, leaving the bytes as they were, when an offset
  // would not fit its 32-bit table, or when a track reads its media from another file.
  static bool MoveChunkOffsets(std::vector<BYTE>& moov, std::uint64_t from, std::uint64_t to,
                               std::uint64_t shift);

 private:
  std::vector<BYTE> m_bytes;
  std::vector<SMp4Atom> m_children;
};
