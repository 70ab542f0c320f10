#pragma once
// One run of the MP4 tag writer over arbitrary file bytes, in both placements, with the
// properties every run must keep. Shared by the fuzz target and the test that replays its
// corpus; answers "" or what went wrong. The file is read here with code of its own, not the
// writer's.

#include "BasicUtils/ByteBuffer.h"
#include "BasicUtils/LookupList.h"
#include "tags/AtomWriter.h"
#include "tags/MemoryTagFile.h"
#include "tags/Mp4TagWriter.h"
#include "tags/TagMaps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace mp4check {

using Bytes = std::vector<std::uint8_t>;

struct TopAtom {
  std::uint64_t offset;
  std::uint32_t size;
  std::uint32_t type;
};

inline std::uint32_t BE32(const Bytes& b, std::uint64_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
         (std::uint32_t(b[at + 2]) << 8) | std::uint32_t(b[at + 3]);
}

constexpr std::uint32_t Type(const char (&c)[5]) {
  return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
         (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}
constexpr std::uint32_t kMoov = Type("moov"), kUdta = Type("udta"), kFree = Type("free"),
                        kMdat = Type("mdat");

inline bool IsFree(std::uint32_t type) { return type == kFree || type == Type("skip"); }

// The atoms covering b[begin, end) exactly with sizes of at least 8.
inline std::optional<std::vector<TopAtom>> Atoms(const Bytes& b, std::uint64_t begin,
                                                 std::uint64_t end) {
  std::vector<TopAtom> atoms;
  std::uint64_t pos = begin;
  while (pos < end) {
    if (end - pos < 8) return std::nullopt;
    std::uint32_t size = BE32(b, pos);
    if (size < 8 || size > end - pos) return std::nullopt;
    atoms.push_back({pos, size, BE32(b, pos + 4)});
    pos += size;
  }
  return atoms;
}

inline std::optional<std::vector<TopAtom>> TopLevel(const Bytes& b) {
  return Atoms(b, 0, b.size());
}

inline Bytes Slice(const Bytes& b, std::uint64_t at, std::uint64_t n) {
  return Bytes(b.begin() + at, b.begin() + at + n);
}

// The movie atom's children that the writer carries as they are: all but udta and free.
inline std::optional<std::vector<Bytes>> Carried(const Bytes& moov) {
  auto children = Atoms(moov, 8, moov.size());
  if (!children) return std::nullopt;
  std::vector<Bytes> carried;
  for (const TopAtom& c : *children)
    if (c.type != kUdta && !IsFree(c.type)) carried.push_back(Slice(moov, c.offset, c.size));
  return carried;
}

// Every chunk offset of trak/mdia/minf/stbl/stco and co64, in order.
inline void ChunkOffsets(const Bytes& b, std::uint64_t begin, std::uint64_t end, int depth,
                         std::vector<std::uint64_t>& out) {
  static const std::uint32_t kPath[] = {Type("trak"), Type("mdia"), Type("minf"), Type("stbl")};
  auto children = Atoms(b, begin, end);
  if (!children) return;
  for (const TopAtom& c : *children) {
    if (depth < 4 && c.type == kPath[depth])
      ChunkOffsets(b, c.offset + 8, c.offset + c.size, depth + 1, out);
    const bool wide = c.type == Type("co64");
    if (depth != 4 || (c.type != Type("stco") && !wide) || c.size < 16) continue;
    const std::uint64_t width = wide ? 8 : 4, count = BE32(b, c.offset + 12);
    for (std::uint64_t i = 0; i < count && 16 + (i + 1) * width <= c.size; ++i) {
      const std::uint64_t at = c.offset + 16 + i * width;
      out.push_back(wide ? (std::uint64_t(BE32(b, at)) << 32) | BE32(b, at + 4) : BE32(b, at));
    }
  }
}

struct TagList {
  CLookupList list;
  TagList() {
    list.Set("TT2", "Title");
    list.Set("TP2", "Album \xC3\x85rtist");
    list.Set("TRK", "7");
    list.Set("TLA", "skipped");
  }
};

// The one movie atom of a written file, ending with a udta whose item list ends with `items`.
inline std::string CheckMovieAtom(const Bytes& out, const TopAtom& moov, const Bytes& items) {
  const Bytes bytes = Slice(out, moov.offset, moov.size);
  auto children = Atoms(bytes, 8, bytes.size());
  if (!children || children->empty()) return "movie atom's children do not cover it";
  const TopAtom& udta = children->back();
  if (udta.type != kUdta) return "the movie atom does not end with its udta";
  for (const TopAtom& c : *children)
    if (c.type == kUdta && c.offset != udta.offset) return "more than one udta";
  auto inside = Atoms(bytes, udta.offset + 8, udta.offset + udta.size);
  if (!inside) return "udta's children do not cover it";
  for (const TopAtom& meta : *inside) {
    if (meta.type != Type("meta")) continue;
    auto parts = Atoms(bytes, meta.offset + 12, meta.offset + meta.size);
    if (!parts) continue;
    for (const TopAtom& list : *parts) {
      if (list.type != Type("ilst") || list.size < 8 + items.size()) continue;
      if (Slice(bytes, list.offset + list.size - items.size(), items.size()) == items) return "";
    }
  }
  return "the item list does not end with the tags";
}

// A file written in place or with its movie atom moved to the end: the movie atom's other
// children as they were, and every other atom where it was, as it was.
inline std::string CheckKept(const Bytes& in, const Bytes& out, const TopAtom& moov,
                             const Bytes& items) {
  auto top = TopLevel(out), before = TopLevel(in);
  if (!top || !before) return "written file's top level does not cover it";
  // The edited movie atom: where it was, or appended after everything that was.
  std::optional<TopAtom> edited;
  for (const TopAtom& a : *top)
    if (a.type == kMoov && (a.offset == moov.offset || a.offset >= in.size())) edited = a;
  if (!edited) return "the movie atom is neither where it was nor at the end";
  if (std::string e = CheckMovieAtom(out, *edited, items); !e.empty()) return e;
  if (Carried(Slice(out, edited->offset, edited->size)) !=
      Carried(Slice(in, moov.offset, moov.size)))
    return "the movie atom's other children changed";
  const bool moved = edited->offset != moov.offset;
  bool afterMovie = false;
  for (const TopAtom& a : *before) {
    if (a.type == kMoov && a.offset == moov.offset) {
      afterMovie = true;
      if (moved && (BE32(out, a.offset) != a.size || BE32(out, a.offset + 4) != kFree))
        return "the old place is not a free atom of the old size";
      continue;
    }
    if (afterMovie && IsFree(a.type) && !moved) continue;  // room the movie atom may take
    afterMovie = false;
    if (a.offset + a.size > out.size() ||
        Slice(out, a.offset, a.size) != Slice(in, a.offset, a.size))
      return "an atom outside the movie atom changed";
  }
  return "";
}

// A file whose movie atom went before its media: the media as it was, each chunk offset
// still pointing at the same bytes.
inline std::string CheckHeaderFirst(const Bytes& in, const Bytes& out, const TopAtom& moov,
                                    const Bytes& items) {
  auto top = TopLevel(out), before = TopLevel(in);
  if (!top || !before) return "written file's top level does not cover it";
  // The edited movie atom is the first, before any media; the others stay as they were.
  std::vector<TopAtom> movies;
  std::vector<Bytes> mediaIn, mediaOut, othersIn, othersOut;
  for (const TopAtom& a : *top) {
    if (a.type == kMoov) movies.push_back(a);
    if (a.type == kMoov && movies.size() > 1) othersOut.push_back(Slice(out, a.offset, a.size));
    if (a.type == kMdat) {
      if (movies.empty()) return "media data before the movie atom";
      mediaOut.push_back(Slice(out, a.offset, a.size));
    }
  }
  for (const TopAtom& a : *before) {
    if (a.type == kMdat) mediaIn.push_back(Slice(in, a.offset, a.size));
    if (a.type == kMoov && a.offset != moov.offset) othersIn.push_back(Slice(in, a.offset, a.size));
  }
  if (movies.empty() || othersIn != othersOut) return "the other movie atoms changed";
  if (mediaIn != mediaOut) return "the media changed";
  if (std::string e = CheckMovieAtom(out, movies[0], items); !e.empty()) return e;
  std::vector<std::uint64_t> offsetsIn, offsetsOut;
  const Bytes oldMoov = Slice(in, moov.offset, moov.size),
              newMoov = Slice(out, movies[0].offset, movies[0].size);
  ChunkOffsets(oldMoov, 8, oldMoov.size(), 0, offsetsIn);
  ChunkOffsets(newMoov, 8, newMoov.size(), 0, offsetsOut);
  if (offsetsIn.size() != offsetsOut.size()) return "chunk offset tables changed";
  for (std::size_t i = 0; i < offsetsIn.size(); ++i) {
    const std::uint64_t a = offsetsIn[i], b = offsetsOut[i];
    if (a >= in.size()) continue;  // points nowhere in the file; nothing to follow
    const std::uint64_t n = std::min<std::uint64_t>(8, in.size() - a);
    if (b + n > out.size() || Slice(in, a, n) != Slice(out, b, n))
      return "a chunk offset no longer points at its bytes";
  }
  return "";
}

inline std::string CheckOneFile(const Bytes& in) {
  static CTagMaps maps;  // built once: the table is only read afterwards
  if (CTagMaps::Current() == nullptr) return "no current table";
  TagList tags;
  CMp4TagWriter writer;
  CByteBuffer list;
  CAtomWriter w(list);
  writer.AppendItemList(tags.list, w);
  if (w.Failed()) return "the item list could not be built";
  const Bytes items(list.Data() + 8, list.Data() + list.Length());

  std::optional<TopAtom> moov;
  if (auto top = TopLevel(in)) {
    for (const TopAtom& a : *top) {
      if (a.type == kMoov) {
        moov = a;
        break;
      }
    }
  }

  for (EMp4TagPlacement placement :
       {EMp4TagPlacement::kKeepInPlace, EMp4TagPlacement::kHeaderFirst}) {
    const bool keep = placement == EMp4TagPlacement::kKeepInPlace;
    const std::string mode = keep ? "in place: " : "header first: ";
    CMemoryTagFile file(in);
    const EMp4TagResult result = writer.WriteTagsToFile(tags.list, file, placement);
    const int writes = file.WriteCount();
    const Bytes& out = file.Bytes();
    if (result == EMp4TagResult::kWritten) {
      if (!moov) return mode + "wrote without a coverable movie atom";
      std::string e = CheckKept(in, out, *moov, items);
      if (!keep) {
        // Before the media it goes; a file whose offsets cannot follow keeps its place.
        std::string f = CheckHeaderFirst(in, out, *moov, items);
        if (!f.empty() && !e.empty()) return mode + f;
      } else if (!e.empty()) {
        return mode + e;
      }
    } else if (out != in) {
      if (keep || result != EMp4TagResult::kWriteFailed) return mode + "a refused file changed";
    }
    for (int k = 0; k < writes; ++k) {
      CMemoryTagFile failing(in);
      failing.FailWrite(k);
      if (writer.WriteTagsToFile(tags.list, failing, placement) == EMp4TagResult::kWritten)
        return mode + "a failed write was not noticed";
      if (keep && failing.Bytes() != in)
        return mode + "failed write " + std::to_string(k) + " was not undone";
    }
  }
  return "";
}

}  // namespace mp4check
