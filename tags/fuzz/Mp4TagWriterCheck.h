#pragma once
// One run of the MP4 tag writer over arbitrary file bytes, with the properties every run
// must keep. Shared by the fuzz target and the test that replays its corpus; answers "" or
// what went wrong.

#include "BasicUtils/ByteBuffer.h"
#include "BasicUtils/LookupList.h"
#include "tags/MemoryTagFile.h"
#include "tags/Mp4TagWriter.h"
#include "tags/TagMaps.h"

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

constexpr std::uint32_t kMoov = 0x6D6F6F76, kUdta = 0x75647461, kFree = 0x66726565;

// The top-level atoms, when they cover the bytes exactly with sizes of at least 8.
inline std::optional<std::vector<TopAtom>> TopLevel(const Bytes& b) {
  std::vector<TopAtom> atoms;
  std::uint64_t pos = 0;
  while (pos < b.size()) {
    if (b.size() - pos < 8) return std::nullopt;
    std::uint32_t size = BE32(b, pos);
    if (size < 8 || size > b.size() - pos) return std::nullopt;
    atoms.push_back({pos, size, BE32(b, pos + 4)});
    pos += size;
  }
  return atoms;
}

// The movie atom's bytes with every udta child's type read as free (as is, when its
// children do not cover it exactly).
inline Bytes Blanked(Bytes moov) {
  Bytes copy = moov;
  std::uint64_t pos = 8;
  while (pos < copy.size()) {
    if (copy.size() - pos < 8) return moov;
    std::uint32_t size = BE32(copy, pos);
    if (size < 8 || size > copy.size() - pos) return moov;
    if (BE32(copy, pos + 4) == kUdta) std::memcpy(&copy[pos + 4], "free", 4);
    pos += size;
  }
  return copy;
}

inline Bytes Slice(const Bytes& b, std::uint64_t at, std::uint64_t n) {
  return Bytes(b.begin() + at, b.begin() + at + n);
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

// After a failed run: the input as it was, or the same movie atom (perhaps moved, its udta
// children perhaps blanked) with every byte outside it untouched.
inline std::string CheckPlayable(const Bytes& in, const Bytes& out, const TopAtom& moov) {
  if (out == in) return "";
  auto top = TopLevel(out);
  if (!top) return "top level no longer covers the file";
  if (out.size() < in.size()) return "file shrank";
  for (std::uint64_t i = 0; i < in.size(); ++i) {
    bool inMoov = i >= moov.offset && i < moov.offset + moov.size;
    if (!inMoov && out[i] != in[i]) return "byte outside the movie atom changed";
  }
  Bytes original = Blanked(Slice(in, moov.offset, moov.size));
  if (BE32(out, moov.offset + 4) == kMoov) {
    if (out.size() != in.size()) return "a spare copy stayed behind";
    if (Blanked(Slice(out, moov.offset, moov.size)) != original)
      return "movie atom changed in place";
    return "";
  }
  const TopAtom& last = top->back();
  if (last.type != kMoov || last.size != moov.size || last.offset != in.size())
    return "moved movie atom missing";
  if (Blanked(Slice(out, last.offset, last.size)) != original) return "moved movie atom differs";
  if (BE32(out, moov.offset) != moov.size) return "old place lost its size";
  return "";
}

inline std::string CheckWritten(const Bytes& in, const Bytes& out, const TopAtom& moov,
                                const Bytes& block) {
  auto top = TopLevel(out);
  if (!top) return "written file's top level does not cover it";
  const TopAtom& last = top->back();
  if (last.type != kMoov || last.size != std::uint64_t(moov.size) + block.size())
    return "movie atom is not last or has the wrong size";
  const bool moved = moov.offset + moov.size != in.size();
  if (out.size() != in.size() + (moved ? moov.size : 0) + block.size()) return "wrong file size";
  for (std::uint64_t i = 0; i < in.size(); ++i) {
    bool inMoov = i >= moov.offset && i < moov.offset + moov.size;
    if (!inMoov && out[i] != in[i]) return "byte outside the movie atom changed";
  }
  if (moved && (BE32(out, moov.offset) != moov.size || BE32(out, moov.offset + 4) != kFree))
    return "old place is not a free atom of the old size";
  Bytes expected = Blanked(Slice(in, moov.offset, moov.size));
  expected.insert(expected.end(), block.begin(), block.end());
  Bytes got = Slice(out, last.offset, last.size);
  std::memcpy(&expected[0], &got[0], 4);
  if (got != expected) return "movie atom content differs";
  return "";
}

inline std::string CheckOneFile(const Bytes& in) {
  static CTagMaps maps;  // built once: the table is only read afterwards
  if (CTagMaps::Current() == nullptr) return "no current table";
  TagList tags;
  CMp4TagWriter writer;
  CByteBuffer built;
  if (!writer.BuildUserData(tags.list, built)) return "the block could not be built";
  const Bytes block(built.Data(), built.Data() + built.Length());

  std::optional<TopAtom> moov;
  if (auto top = TopLevel(in)) {
    for (const TopAtom& a : *top) {
      if (a.type == kMoov) {
        moov = a;
        break;
      }
    }
  }

  CMemoryTagFile file(in);
  EMp4TagResult result = writer.WriteTagsToFile(tags.list, file);
  const int writes = file.WriteCount();
  const Bytes& out = file.Bytes();
  if (!moov) {
    if (result != EMp4TagResult::kNoMovieAtom) return "wrote without a coverable movie atom";
    if (out != in) return "file without movie atom changed";
  } else if (result == EMp4TagResult::kWritten) {
    if (std::string e = CheckWritten(in, out, *moov, block); !e.empty()) return e;
  } else {
    if (std::string e = CheckPlayable(in, out, *moov); !e.empty()) return e;
  }

  for (int k = 0; k < writes; ++k) {
    CMemoryTagFile failing(in);
    failing.FailWrite(k);
    if (writer.WriteTagsToFile(tags.list, failing) == EMp4TagResult::kWritten)
      return "a failed write was not noticed";
    if (std::string e = CheckPlayable(in, failing.Bytes(), *moov); !e.empty())
      return "after failed write " + std::to_string(k) + ": " + e;
  }

  // The udta walk on its own, over the whole input taken as a movie atom.
  if (in.size() >= 8 && in.size() <= 0xFFFFFFFFu) {
    CMemoryTagFile whole(in);
    if (writer.BlankUserData(whole, 0, std::uint32_t(in.size())) == EMp4TagResult::kWritten) {
      if (whole.Bytes() != Blanked(in)) return "udta walk changed more than udta types";
    } else if (whole.Bytes() != in) {
      return "failed udta walk wrote";
    }
  }
  return "";
}

}  // namespace mp4check
