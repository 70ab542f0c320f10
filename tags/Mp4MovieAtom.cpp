/*
 * Reads and edits atoms held in memory. Mp4Children splits a byte range into atoms and checks each
 * size; the other functions walk its results, which keeps their reads inside the bytes.
 * CMp4MovieAtom takes over a movie atom's bytes in Parse, and its other members work from the
 * child offsets found there, so Parse has to succeed first. MoveChunkOffsets stands apart from
 * that state: it edits the atom passed to it, finding the tables with FindTables before it changes
 * anything.
 */
#include "tags/Mp4MovieAtom.h"

#include "BasicUtils/ByteOrder.h"

namespace {

constexpr DWORD kUdta = QTFourCC("udta");
// An atom's header is its 32-bit size, which counts the header too, and its type.
constexpr std::uint64_t kHeader = 8;

// Does no range check of its own: the caller must know that four bytes lie at `at`.
DWORD Read32(std::span<const BYTE> b, std::uint64_t at) { return LoadBE32(&b[at]); }

std::uint64_t Read64(std::span<const BYTE> b, std::uint64_t at) {
  return (std::uint64_t(Read32(b, at)) << 32) | Read32(b, at + 4);
}

void Store64(BYTE* p, std::uint64_t v) {
  StoreBE32(p, DWORD(v >> 32));
  StoreBE32(p + 4, DWORD(v));
}

// The chunk offset tables of a movie atom, and whether they can follow the media: every
// container on their way read, and every track's media in this file.
struct SChunkTables {
  std::vector<SMp4Atom> tables;  // stco and co64, offsets in the movie atom's bytes
  bool movable = true;
};

// A data reference table: version and flags, a count, then entries whose flag 1 says "the
// media is in this file".
bool AllInThisFile(std::span<const BYTE> b, const SMp4Atom& dref) {
  // The count is not consulted: the entries are found by their own sizes and must fill the table
  // exactly. A table without entries passes.
  if (dref.size < kHeader + 8) return false;
  std::vector<SMp4Atom> entries;
  if (!Mp4Children(b, dref.offset + kHeader + 8, dref.offset + dref.size, entries)) return false;
  for (const SMp4Atom& e : entries)
    if (e.size < kHeader + 4 || (Read32(b, e.offset + kHeader) & 1) == 0) return false;
  return true;
}

// Depth limited by the path: trak, mdia, minf, then stbl or dinf.
void FindTables(std::span<const BYTE> b, std::uint64_t begin, std::uint64_t end, int depth,
                SChunkTables& found) {
  // Depth indexes this path: 0 stands for the movie atom's children, 3 for those of minf, where
  // the tables and data references are looked for.
  static const DWORD kPath[] = {QTFourCC("trak"), QTFourCC("mdia"), QTFourCC("minf")};
  std::vector<SMp4Atom> children;
  // An unreadable container could hide offsets that would then go stale, so it rules out the move.
  if (!Mp4Children(b, begin, end, children)) {
    found.movable = false;
    return;
  }
  for (const SMp4Atom& c : children) {
    if (depth < 3) {
      if (c.type == kPath[depth])
        FindTables(b, c.offset + kHeader, c.offset + c.size, depth + 1, found);
      continue;
    }
    const bool tables = c.type == QTFourCC("stbl"), refs = c.type == QTFourCC("dinf");
    // Stays empty for the other children of minf, so the loop below passes over them.
    std::vector<SMp4Atom> inside;
    if ((tables || refs) && !Mp4Children(b, c.offset + kHeader, c.offset + c.size, inside))
      found.movable = false;
    for (const SMp4Atom& t : inside) {
      if (tables && (t.type == QTFourCC("stco") || t.type == QTFourCC("co64")))
        found.tables.push_back(t);
      // Offsets into another file must not follow the media of this one.
      if (refs && t.type == QTFourCC("dref") && !AllInThisFile(b, t)) found.movable = false;
    }
  }
}

}  // namespace

bool Mp4Children(std::span<const BYTE> bytes, std::uint64_t begin, std::uint64_t end,
                 std::vector<SMp4Atom>& atoms) {
  // An empty range succeeds with no atoms. After a failure the list may still hold the atoms read
  // before the bad one.
  atoms.clear();
  if (begin > end || end > bytes.size()) return false;
  std::uint64_t pos = begin;
  while (pos < end) {
    if (end - pos < kHeader) return false;
    const DWORD size = Read32(bytes, pos);
    // A size of 0 would never advance the loop. With 20 bytes, atoms of 12 and 8 end exactly at
    // 20; a second size of 16 exceeds the 8 bytes left and fails.
    if (size < kHeader || size > end - pos) return false;
    atoms.push_back({pos, size, Read32(bytes, pos + 4)});
    pos += size;
  }
  return true;
}

bool Mp4MetadataItems(std::span<const BYTE> contents, DWORD& handler,
                      std::vector<std::span<const BYTE>>& items) {
  items.clear();
  // Position 4 skips the version and flags. In a QuickTime meta the word there is the type 'hdlr',
  // far too large as a size, so that try fails and 0 is read next.
  for (std::uint64_t at : {std::uint64_t(4), std::uint64_t(0)}) {
    std::vector<SMp4Atom> parts;
    if (at > contents.size() || !Mp4Children(contents, at, contents.size(), parts) ||
        parts.empty() || parts[0].type != QTFourCC("hdlr"))
      continue;
    // hdlr: header, version and flags, pre-defined, then the handler type.
    if (parts[0].size < kHeader + 12) return false;
    // The handler type is the third word after the header, at bytes 16 to 19, which is why the
    // atom needs at least 20.
    handler = Read32(contents, parts[0].offset + kHeader + 8);
    // Success with no items: the caller tells this case by the handler and decides what becomes of
    // the meta.
    if (handler != QTFourCC("mdir")) return true;
    for (const SMp4Atom& p : parts) {
      std::vector<SMp4Atom> list;
      if (p.type != QTFourCC("ilst")) continue;
      if (!Mp4Children(contents, p.offset + kHeader, p.offset + p.size, list)) return false;
      // The items are views into `contents`, so they last only as long as its bytes.
      for (const SMp4Atom& item : list) items.push_back(contents.subspan(item.offset, item.size));
    }
    return true;
  }
  return false;
}

bool CMp4MovieAtom::Parse(std::vector<BYTE> bytes) {
  m_bytes = std::move(bytes);
  m_children.clear();
  // The size in the header must equal the bytes given, which also refuses the special sizes 0 and
  // 1.
  return m_bytes.size() >= kHeader && Read32(m_bytes, 0) == m_bytes.size() &&
         Mp4Children(m_bytes, kHeader, m_bytes.size(), m_children);
}

bool CMp4MovieAtom::Fragmented() const {
  for (const SMp4Atom& c : m_children)
    if (c.type == QTFourCC("mvex")) return true;
  return false;
}

std::uint64_t CMp4MovieAtom::TailStart() const {
  // Walks back from the last child. With trak at 8 (100 bytes), udta at 108 (50) and free at 158
  // (20), the answer is 108; if a trak came last, it would be the full size, 178.
  std::uint64_t start = m_bytes.size();
  for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
    if (it->type != kUdta && !Mp4IsFree(it->type)) break;
    start = it->offset;
  }
  return start;
}

// The spans point into this object's bytes and end with them.
std::vector<std::span<const BYTE>> CMp4MovieAtom::UserDataChildren() const {
  std::vector<std::span<const BYTE>> carried;
  for (const SMp4Atom& c : m_children) {
    if (c.type != kUdta) continue;
    std::vector<SMp4Atom> items;
    if (!Mp4Children(m_bytes, c.offset + kHeader, c.offset + c.size, items)) continue;
    for (const SMp4Atom& i : items)
      carried.push_back(std::span<const BYTE>(m_bytes).subspan(i.offset, i.size));
  }
  return carried;
}

bool CMp4MovieAtom::WithUserData(std::span<const BYTE> udta, std::vector<BYTE>& out) const {
  // Summed in 64 bits, so that a total too large for the header is seen before anything is copied.
  std::uint64_t size = kHeader + udta.size();
  for (const SMp4Atom& c : m_children)
    if (c.type != kUdta && !Mp4IsFree(c.type)) size += c.size;
  if (size > 0xFFFFFFFFu) return false;
  // The old header is copied for its type, and its size is then replaced. `udta` goes in
  // unchanged, so it must be a whole atom, header included.
  out.assign(m_bytes.begin(), m_bytes.begin() + kHeader);
  StoreBE32(out.data(), DWORD(size));
  out.reserve(size);
  for (const SMp4Atom& c : m_children)
    if (c.type != kUdta && !Mp4IsFree(c.type))
      out.insert(out.end(), m_bytes.begin() + c.offset, m_bytes.begin() + c.offset + c.size);
  out.insert(out.end(), udta.begin(), udta.end());
  return true;
}

bool CMp4MovieAtom::MoveChunkOffsets(std::vector<BYTE>& moov, std::uint64_t from, std::uint64_t to,
                                     std::uint64_t shift) {
  SChunkTables found;
  FindTables(moov, kHeader, moov.size(), 0, found);
  if (!found.movable) return false;
  // Entries after the version and flags and the count; the count is held to the table.
  auto entries = [&](const SMp4Atom& t, std::uint64_t width, std::uint64_t& first, DWORD& count) {
    if (t.size < kHeader + 8) return false;
    count = Read32(moov, t.offset + kHeader + 4);
    first = t.offset + kHeader + 8;
    // A count larger than the table would lead the loop past its end: an stco of 24 bytes has room
    // for (24 - 16) / 4 = 2 entries, so a count of 3 is refused.
    return count <= (t.size - kHeader - 8) / width;
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const SMp4Atom& t : found.tables) {
      const bool wide = t.type == QTFourCC("co64");
      const std::uint64_t width = wide ? 8 : 4;
      std::uint64_t first = 0;
      DWORD count = 0;
      if (!entries(t, width, first, count)) return false;
      for (DWORD i = 0; i < count; ++i) {
        BYTE* p = moov.data() + first + i * width;
        const std::uint64_t offset =
            wide ? Read64(moov, first + i * width) : Read32(moov, first + i * width);
        // Offsets outside the range belong to media that stays. With from 1000, to 5000 and shift
        // 200, an offset of 1000 becomes 1200 and 5000 is left alone.
        if (offset < from || offset >= to) continue;
        // The first pass only checks, so that a table that cannot take the move changes nothing.
        if (offset + shift < offset || (!wide && offset + shift > 0xFFFFFFFFu)) return false;
        if (pass == 1) {
          if (wide)
            Store64(p, offset + shift);
          else
            StoreBE32(p, DWORD(offset + shift));
        }
      }
    }
  }
  return true;
}

bool Mp4IsFree(DWORD type) { return type == QTFourCC("free") || type == QTFourCC("skip"); }
