// Reads a movie atom through bounded readers only: each child is read inside its parent's
// byte budget, depth and atom count are limited, and a table's entry count is checked
// against the bytes it occupies before anything is allocated.

#include "ByteReader.h"
#include "MovieModel.h"
#include "qtml/QTTypes.h"

#include <algorithm>

namespace qtml {
namespace {

// Checked before a container is opened. Past the limit the container is not parsed but carried as
// raw bytes, or, for stbl, refused, which makes ParseMinf fail.
constexpr int kMaxDepth = 12;
// A budget for one whole ParseMovieAtom call, 1,048,576 atoms over all nesting levels together.
// Exceeding it looks like malformed input to NextAtom, so the rest of that container becomes a
// single carried tail.
constexpr size_t kMaxAtoms = 1u << 20;
// Compared with the tracks parsed so far. A trak atom beyond the limit is carried as bytes and
// does not fail the movie.
constexpr size_t kMaxTracks = 1024;

// Both spans point into the caller's buffer and own nothing, so a view must not outlive the input.
// What the model keeps is copied out of it.
struct CAtomView {
  std::uint32_t type = 0;
  std::span<const std::uint8_t> whole;
  std::span<const std::uint8_t> payload;
};

// Passed by reference through the nested walks, so that the count adds up over the whole tree and
// does not restart in each container.
struct CParseContext {
  size_t atoms = 0;
};

// The next child inside the parent's remaining bytes. False at the end, or when the header
// is malformed; `malformed` tells those apart.
bool NextAtom(CByteReader& r, CAtomView& atom, bool& malformed, CParseContext& ctx) {
  malformed = false;
  if (r.Remaining() == 0) return false;
  std::span<const std::uint8_t> rest = r.Rest();
  // The header is read through a second reader, so r stays at the start of the atom until it is
  // accepted. After a failure r.Rest() therefore still includes the bad header, which WalkChildren
  // and ParseUserData rely on to keep the remainder whole.
  CByteReader h(rest);
  std::uint32_t size32 = 0, type = 0;
  if (!h.U32(size32) || !h.U32(type)) {
    malformed = true;
    return false;
  }
  std::uint64_t size = size32;
  size_t header = 8;
  // A 32-bit size of 1 means that the real size follows the type as 64 bits, which makes the
  // header 16 bytes long.
  if (size32 == 1) {
    if (!h.U64(size)) {
      malformed = true;
      return false;
    }
    header = 16;
  } else if (size32 == 0) {
    size = rest.size();  // runs to the end of its parent
  }
  // The size includes the header, so a size of 8 is a valid empty atom, while 4, or a 64-bit size
  // of 12, is refused. The bound by rest.size() also makes the casts to size_t below lossless. The
  // atom is counted last, so one with a bad size does not use up the budget.
  if (size < header || size > rest.size() || ++ctx.atoms > kMaxAtoms) {
    malformed = true;
    return false;
  }
  atom.type = type;
  atom.whole = rest.subspan(0, size_t(size));
  atom.payload = atom.whole.subspan(header);
  r.Skip(size_t(size));
  return true;
}

// Copies the atom with its header, so the writer can emit it unchanged. A whole atom has at least
// 8 bytes, so the first four can be indexed. A zero size is replaced by the real length in
// big-endian order: 300 bytes become 00 00 01 2C.
CChildAtom Carried(const CAtomView& atom) {
  CChildAtom child;
  child.type = atom.type;
  child.bytes.assign(atom.whole.begin(), atom.whole.end());
  // "Runs to the end of its parent" stops being true once atoms follow it: state the size.
  if (child.bytes[0] == 0 && child.bytes[1] == 0 && child.bytes[2] == 0 && child.bytes[3] == 0)
    for (int i = 0; i < 4; ++i)
      child.bytes[size_t(i)] = std::uint8_t(child.bytes.size() >> (24 - 8 * i));
  return child;
}

// Leaves generated false, and this pairing with type 0 is what AddPlaceholder looks for to
// recognise the tail.
CChildAtom CarriedTail(std::span<const std::uint8_t> rest) {
  CChildAtom child;  // type 0: bytes after the last readable child
  child.bytes.assign(rest.begin(), rest.end());
  return child;
}

// Holds no bytes, just a type and a place in the order. The content lives in the model's fields,
// and the writer creates the atom from them when it reaches this marker.
CChildAtom Generated(std::uint32_t type) {
  CChildAtom child;
  child.type = type;
  child.generated = true;
  return child;
}

// A child the model writes itself, placed before any unreadable remainder so that it
// stays readable.
void AddPlaceholder(std::vector<CChildAtom>& children, std::uint32_t type) {
  // With children [hdlr, tail] the new one goes between them. Behind the tail it would be lost on
  // the next read, because a walk stops at the first header it cannot parse.
  auto at = children.end();
  if (!children.empty() && children.back().type == 0 && !children.back().generated) --at;
  children.insert(at, Generated(type));
}

// Walks a container's children, handing each to `visit` (which answers true when it took
// the child over); the others are carried, as is a malformed remainder.
template <typename Visit>
void WalkChildren(std::span<const std::uint8_t> payload, std::vector<CChildAtom>& children,
                  CParseContext& ctx, Visit visit) {
  CByteReader r(payload);
  CAtomView atom;
  bool malformed = false;
  // The visitor runs before the entry is added, and each atom adds exactly one entry, so the list
  // keeps the input order. A visitor may parse first and still answer false, as the trak case
  // does; the atom is then carried whole.
  while (NextAtom(r, atom, malformed, ctx)) {
    if (visit(atom))
      children.push_back(Generated(atom.type));
    else
      children.push_back(Carried(atom));
  }
  if (malformed) children.push_back(CarriedTail(r.Rest()));
}

bool ReadVersionedTimes(CByteReader& r, std::uint8_t& version, std::uint32_t& flags,
                        std::uint64_t& creation, std::uint64_t& modification) {
  std::uint32_t vf = 0;
  if (!r.U32(vf)) return false;
  // The top byte is the version and the low 24 bits are the flags: 0x01000003 gives version 1 and
  // flags 3.
  version = std::uint8_t(vf >> 24);
  flags = vf & 0xFFFFFF;
  if (version == 1) return r.U64(creation) && r.U64(modification);
  // The version decides the field widths, so with an unknown one nothing after it can be located.
  if (version != 0) return false;
  std::uint32_t c = 0, m = 0;
  if (!r.U32(c) || !r.U32(m)) return false;
  creation = c;
  modification = m;
  return true;
}

// Takes a version that ReadVersionedTimes has accepted. Anything but 1 is read as 32 bits here,
// without another check.
bool ReadDuration(CByteReader& r, std::uint8_t version, std::uint64_t& duration) {
  if (version == 1) return r.U64(duration);
  std::uint32_t d = 0;
  if (!r.U32(d)) return false;
  duration = d;
  return true;
}

bool ParseMvhd(std::span<const std::uint8_t> payload, CMovieModel& m) {
  CByteReader r(payload);
  // The fields are read strictly in file order, and the first short read ends the chain. Values go
  // straight into the model, so a failure leaves it partly filled; ParseMovieAtom then discards
  // the movie.
  if (!ReadVersionedTimes(r, m.version, m.flags, m.creationTime, m.modificationTime) ||
      !r.U32(m.timeScale) || !ReadDuration(r, m.version, m.duration) || !r.U32(m.rate) ||
      !r.U16(m.volume) || !r.Skip(10))
    return false;
  for (std::uint32_t& v : m.matrix)
    if (!r.U32(v)) return false;
  return r.U32(m.previewTime) && r.U32(m.previewDuration) && r.U32(m.posterTime) &&
         r.U32(m.selectionTime) && r.U32(m.selectionDuration) && r.U32(m.currentTime) &&
         r.U32(m.nextTrackId);
}

bool ParseTkhd(std::span<const std::uint8_t> payload, CTrackModel& t) {
  CByteReader r(payload);
  std::uint16_t layer = 0, group = 0, volume = 0;
  if (!ReadVersionedTimes(r, t.version, t.flags, t.creationTime, t.modificationTime) ||
      !r.U32(t.trackId) || !r.Skip(4) || !ReadDuration(r, t.version, t.duration) || !r.Skip(8) ||
      !r.U16(layer) || !r.U16(group) || !r.U16(volume) || !r.Skip(2))
    return false;
  // The reader delivers unsigned 16-bit values, and these fields are signed: 0xFFFF becomes -1.
  t.layer = std::int16_t(layer);
  t.alternateGroup = std::int16_t(group);
  t.volume = std::int16_t(volume);
  for (std::uint32_t& v : t.matrix)
    if (!r.U32(v)) return false;
  return r.U32(t.width) && r.U32(t.height);
}

bool ParseElst(std::span<const std::uint8_t> payload, CTrackModel& t) {
  CByteReader r(payload);
  std::uint32_t vf = 0, count = 0;
  if (!r.U32(vf) || !r.U32(count)) return false;
  std::uint8_t version = std::uint8_t(vf >> 24);
  if (version > 1) return false;
  // Version 1 entries hold two 64-bit fields and a 32-bit rate, 20 bytes; version 0 entries hold
  // three 32-bit fields, 12 bytes.
  size_t entry = version == 1 ? 20 : 12;
  // Dividing the bytes left avoids the overflow that count * entry could have. With 30 bytes left
  // and 12-byte entries, a count of 2 passes and 3 is refused. After this check the reads in the
  // loop have their bytes, so their results are not tested.
  if (count > r.Remaining() / entry) return false;
  t.editListVersion = version;
  t.edits.clear();
  t.edits.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    CEdit e{};
    std::uint32_t rate = 0;
    if (version == 1) {
      std::uint64_t d = 0, mt = 0;
      r.U64(d);
      r.U64(mt);
      e.trackDuration = d;
      e.mediaTime = std::int64_t(mt);
    } else {
      std::uint32_t d = 0, mt = 0;
      r.U32(d);
      r.U32(mt);
      e.trackDuration = d;
      // The cast through int32_t keeps the sign: 0xFFFFFFFF becomes -1, which marks an empty edit,
      // and not 4294967295.
      e.mediaTime = std::int32_t(mt);
    }
    r.U32(rate);
    e.rate = std::int32_t(rate);
    t.edits.push_back(e);
  }
  return true;
}

bool ParseMdhd(std::span<const std::uint8_t> payload, CMediaModel& m) {
  CByteReader r(payload);
  return ReadVersionedTimes(r, m.version, m.flags, m.creationTime, m.modificationTime) &&
         r.U32(m.timeScale) && ReadDuration(r, m.version, m.duration) && r.U16(m.language) &&
         r.U16(m.quality);
}

// Reads the header of tables whose count directly follows version and flags; the version is
// dropped. ParseStsz cannot use it, because there the uniform size stands before the count.
bool ReadFullHeader(CByteReader& r, std::uint32_t& count) {
  std::uint32_t vf = 0;
  return r.U32(vf) && r.U32(count);
}

bool ParseStsd(std::span<const std::uint8_t> payload, CMediaModel& m) {
  CByteReader r(payload);
  std::uint32_t count = 0;
  // An entry needs at least 16 bytes: size, format, six reserved bytes and the data reference
  // index. That minimum bounds the count, and each entry's own size is checked again in the loop.
  if (!ReadFullHeader(r, count) || count > r.Remaining() / 16) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Looks at the size without consuming it, since r.Bytes must then take the whole entry, size
    // field included.
    CByteReader h(r.Rest());
    std::uint32_t size = 0;
    std::span<const std::uint8_t> entry;
    if (!h.U32(size) || size < 16 || !r.Bytes(size, entry)) return false;
    std::vector<std::uint8_t> native(entry.begin(), entry.end());
    // Needs m.mediaType, which ParseMdia must have set before the tables are walked. WriteStsd
    // makes the opposite call, with false, on a copy.
    SwapDescription(m.mediaType, native, true);
    m.tables.descriptions.push_back(std::move(native));
  }
  return true;
}

bool ParseStts(std::span<const std::uint8_t> payload, CSampleTables& t) {
  CByteReader r(payload);
  std::uint32_t count = 0;
  if (!ReadFullHeader(r, count) || count > r.Remaining() / 8) return false;
  t.timeToSample.resize(count);
  for (CSttsEntry& e : t.timeToSample) r.U32(e.count), r.U32(e.delta);
  return true;
}

bool ParseStss(std::span<const std::uint8_t> payload, CSampleTables& t) {
  CByteReader r(payload);
  std::uint32_t count = 0;
  if (!ReadFullHeader(r, count) || count > r.Remaining() / 4) return false;
  // Tells an empty table from an absent one. Without stss every sample counts as a sync sample,
  // while an stss with no entries says that none does, so the writer must not confuse the two.
  t.hasSyncTable = true;
  t.syncSamples.resize(count);
  for (std::uint32_t& n : t.syncSamples) r.U32(n);
  return true;
}

bool ParseStsc(std::span<const std::uint8_t> payload, CSampleTables& t) {
  CByteReader r(payload);
  std::uint32_t count = 0;
  if (!ReadFullHeader(r, count) || count > r.Remaining() / 12) return false;
  t.sampleToChunk.resize(count);
  for (CStscEntry& e : t.sampleToChunk)
    r.U32(e.firstChunk), r.U32(e.samplesPerChunk), r.U32(e.descriptionIndex);
  return true;
}

bool ParseStsz(std::span<const std::uint8_t> payload, CSampleTables& t) {
  CByteReader r(payload);
  std::uint32_t vf = 0;
  if (!r.U32(vf) || !r.U32(t.uniformSize) || !r.U32(t.sampleCount)) return false;
  // With a uniform size no per-sample table follows: sizes stays empty, and sampleCount alone says
  // how many samples there are.
  if (t.uniformSize != 0) return true;
  if (t.sampleCount > r.Remaining() / 4) return false;
  t.sizes.resize(t.sampleCount);
  for (std::uint32_t& s : t.sizes) r.U32(s);
  return true;
}

// Both widths end up in the same 64-bit vector, so later code need not care which atom was read.
// WriteStbl chooses the width again from the values.
bool ParseChunkOffsets(std::span<const std::uint8_t> payload, bool wide, CSampleTables& t) {
  CByteReader r(payload);
  std::uint32_t count = 0;
  if (!ReadFullHeader(r, count) || count > r.Remaining() / (wide ? 8 : 4)) return false;
  t.chunkOffsets.resize(count);
  for (std::uint64_t& o : t.chunkOffsets) {
    if (wide) {
      r.U64(o);
    } else {
      std::uint32_t v = 0;
      r.U32(v);
      o = v;
    }
  }
  return true;
}

// Whether the tables agree, so that new samples can be appended after them.
bool TablesConsistent(const CSampleTables& t) {
  // Summed in 64 bits, because the 32-bit counts of a damaged table could wrap round to a matching
  // total.
  std::uint64_t timed = 0;
  for (const CSttsEntry& e : t.timeToSample) timed += e.count;
  if (timed != t.sampleCount) return false;
  std::uint64_t chunks = t.chunkOffsets.size(), counted = 0;
  for (size_t i = 0; i < t.sampleToChunk.size(); ++i) {
    const CStscEntry& e = t.sampleToChunk[i];
    // An entry covers the chunks from its firstChunk up to the next entry's, and the last one runs
    // to the final chunk. With 5 chunks and entries of 3 samples from chunk 1 and 2 samples from
    // chunk 4, the sum is (4-1)*3 + (6-4)*2 = 13, which must equal sampleCount. Chunk and
    // description numbers start at 1.
    std::uint64_t next =
        i + 1 < t.sampleToChunk.size() ? t.sampleToChunk[i + 1].firstChunk : chunks + 1;
    if (e.firstChunk == 0 || next <= e.firstChunk || next > chunks + 1 || e.descriptionIndex == 0 ||
        e.descriptionIndex > t.descriptions.size())
      return false;
    counted += (next - e.firstChunk) * e.samplesPerChunk;
  }
  // Chunks without a mapping could hold any number of samples. The reverse case, a mapping without
  // chunks, has already failed in the loop, where next is 1.
  if (t.sampleToChunk.empty() && chunks != 0) return false;
  if (counted != t.sampleCount) return false;
  for (std::uint32_t n : t.syncSamples)
    if (n == 0 || n > t.sampleCount) return false;
  return true;
}

bool ParseStbl(std::span<const std::uint8_t> payload, CMediaModel& m, CParseContext& ctx) {
  bool ok = true, stsd = false, stts = false, stss = false, stsc = false, stsz = false,
       stco = false;
  bool carried = false;
  WalkChildren(payload, m.stblChildren, ctx, [&](const CAtomView& a) {
    // The first of each table is taken over; a repeated one is carried.
    auto take = [&](bool& seen, auto parse) {
      if (seen) {
        carried = true;
        return false;
      }
      seen = true;
      ok = ok && parse();
      return true;
    };
    switch (a.type) {
      case QTFourCC("stsd"):
        return take(stsd, [&] { return ParseStsd(a.payload, m); });
      case QTFourCC("stts"):
        return take(stts, [&] { return ParseStts(a.payload, m.tables); });
      case QTFourCC("stss"):
        return take(stss, [&] { return ParseStss(a.payload, m.tables); });
      case QTFourCC("stsc"):
        return take(stsc, [&] { return ParseStsc(a.payload, m.tables); });
      case QTFourCC("stsz"):
        return take(stsz, [&] { return ParseStsz(a.payload, m.tables); });
      case QTFourCC("stco"):
      // Both offset atoms share the stco flag, so when a file has one of each, the second is
      // carried and the media is not appendable.
      case QTFourCC("co64"):
        return take(stco, [&] {
          return ParseChunkOffsets(a.payload, a.type == QTFourCC("co64"), m.tables);
        });
      default:
        carried = true;
        return false;
    }
  });
  // Tables we could not take over make the media read-only, not unreadable.
  m.appendable = ok && !carried && TablesConsistent(m.tables);
  // Gives each absent table a place in the list, so that the writer emits it once the model has
  // data for it.
  if (!stsd) AddPlaceholder(m.stblChildren, QTFourCC("stsd"));
  if (!stts) AddPlaceholder(m.stblChildren, QTFourCC("stts"));
  if (!stss) AddPlaceholder(m.stblChildren, QTFourCC("stss"));
  if (!stsc) AddPlaceholder(m.stblChildren, QTFourCC("stsc"));
  if (!stsz) AddPlaceholder(m.stblChildren, QTFourCC("stsz"));
  if (!stco) AddPlaceholder(m.stblChildren, QTFourCC("stco"));
  return ok;
}

bool ParseMinf(std::span<const std::uint8_t> payload, CMediaModel& m, CParseContext& ctx,
               int depth) {
  bool ok = true, stbl = false;
  WalkChildren(payload, m.minfChildren, ctx, [&](const CAtomView& a) {
    // Returning false here leaves a second stbl, or one too deep, among the carried children. The
    // result below still requires that one was parsed.
    if (a.type != QTFourCC("stbl") || stbl || depth >= kMaxDepth) return false;
    stbl = true;
    ok = ParseStbl(a.payload, m, ctx);
    return true;
  });
  return ok && stbl;
}

std::unique_ptr<CMediaModel> ParseMdia(std::span<const std::uint8_t> payload, CTrackModel& track,
                                       CParseContext& ctx, int depth) {
  auto m = std::make_unique<CMediaModel>();
  // The model points back at its track, which ParseTrak has already put on the heap, so the
  // address stays valid when ownership moves.
  m->track = &track;
  // The handler names the media type, which the descriptions' layout depends on: find it first.
  {
    CByteReader r(payload);
    CAtomView a;
    bool malformed = false;
    // This pass has its own count. With the shared one, the children of mdia would be charged
    // twice against the atom budget.
    CParseContext scan;
    while (NextAtom(r, a, malformed, scan)) {
      // The first hdlr decides, and its third word is the media type. The main walk below does not
      // take hdlr over, so it is written back as the bytes that were read.
      if (a.type == QTFourCC("hdlr")) {
        CByteReader h(a.payload);
        std::uint32_t vf = 0, component = 0;
        h.U32(vf), h.U32(component), h.U32(m->mediaType);
        break;
      }
    }
  }
  bool ok = true, mdhd = false, minf = false;
  WalkChildren(payload, m->mdiaChildren, ctx, [&](const CAtomView& a) {
    if (a.type == QTFourCC("mdhd") && !mdhd) {
      mdhd = true;
      ok = ok && ParseMdhd(a.payload, *m);
      return true;
    }
    if (a.type == QTFourCC("minf") && !minf && depth < kMaxDepth) {
      minf = true;
      ok = ok && ParseMinf(a.payload, *m, ctx, depth + 1);
      return true;
    }
    return false;
  });
  // A null result makes ParseTrak fail in turn, and ParseMovieAtom then carries the original trak
  // atom. Nothing of the partly filled model survives.
  if (!ok || !mdhd || !minf) return nullptr;
  return m;
}

std::unique_ptr<CTrackModel> ParseTrak(std::span<const std::uint8_t> payload, CMovieModel& movie,
                                       CParseContext& ctx, int depth) {
  auto t = std::make_unique<CTrackModel>();
  t->movie = &movie;
  // Each flag lets the first atom of its type through; a repeated one falls to the final return
  // false and is carried.
  bool ok = true, tkhd = false, edts = false, mdia = false;
  WalkChildren(payload, t->trakChildren, ctx, [&](const CAtomView& a) {
    if (a.type == QTFourCC("tkhd") && !tkhd) {
      tkhd = true;
      ok = ok && ParseTkhd(a.payload, *t);
      return true;
    }
    if (a.type == QTFourCC("edts") && !edts && depth < kMaxDepth) {
      edts = true;
      bool elst = false;
      WalkChildren(a.payload, t->edtsChildren, ctx, [&](const CAtomView& e) {
        if (e.type != QTFourCC("elst") || elst) return false;
        elst = true;
        ok = ok && ParseElst(e.payload, *t);
        return true;
      });
      if (!elst) AddPlaceholder(t->edtsChildren, QTFourCC("elst"));
      return true;
    }
    if (a.type == QTFourCC("mdia") && !mdia && depth < kMaxDepth) {
      mdia = true;
      t->media = ParseMdia(a.payload, *t, ctx, depth + 1);
      ok = ok && t->media != nullptr;
      return true;
    }
    return false;
  });
  if (!ok || !tkhd || !mdia) return nullptr;
  if (!edts) {
    // Room for an edit list, should one be made later.
    auto at = std::find_if(t->trakChildren.begin(), t->trakChildren.end(), [](const CChildAtom& c) {
      return c.generated && c.type == QTFourCC("tkhd");
    });
    t->trakChildren.insert(at + 1, Generated(QTFourCC("edts")));
    AddPlaceholder(t->edtsChildren, QTFourCC("elst"));
  }
  return t;
}

// Items are stored without their header, which WriteUdta makes anew from the type; items of the
// same type stay separate and in order. A closing 32-bit zero is too short for a header, so it
// ends the loop and is kept in tail.
void ParseUserData(std::span<const std::uint8_t> payload, CUserDataModel& ud, CParseContext& ctx) {
  CByteReader r(payload);
  CAtomView a;
  bool malformed = false;
  while (NextAtom(r, a, malformed, ctx))
    ud.items.push_back({a.type, std::vector<std::uint8_t>(a.payload.begin(), a.payload.end())});
  // A size-0 item would swallow the rest; a short terminator is left as it was.
  ud.tail.assign(r.Rest().begin(), r.Rest().end());
}

}  // namespace

std::unique_ptr<CMovieModel> ParseMovieAtom(std::span<const std::uint8_t> bytes) {
  CParseContext ctx;
  CByteReader top(bytes);
  CAtomView moov;
  bool malformed = false;
  // The first atom must be the movie; bytes behind it are ignored.
  if (!NextAtom(top, moov, malformed, ctx) || moov.type != QTFourCC("moov")) return nullptr;
  auto movie = std::make_unique<CMovieModel>();
  // mvhdOk starts false, so a missing movie header and an unreadable one are refused by the same
  // test below.
  bool mvhd = false, udta = false, mvhdOk = false;
  WalkChildren(moov.payload, movie->moovChildren, ctx, [&](const CAtomView& a) {
    if (a.type == QTFourCC("mvhd") && !mvhd) {
      mvhd = true;
      mvhdOk = ParseMvhd(a.payload, *movie);
      return true;
    }
    if (a.type == QTFourCC("trak") && movie->tracks.size() < kMaxTracks) {
      // A track we cannot read is carried as it is; its media still plays in other readers.
      std::unique_ptr<CTrackModel> track = ParseTrak(a.payload, *movie, ctx, 1);
      if (!track) return false;
      // Added only on success, together with one generated trak marker, so the nth marker belongs
      // to tracks[n]. BuildMovieAtom pairs them by that order.
      movie->tracks.push_back(std::move(track));
      return true;
    }
    if (a.type == QTFourCC("udta") && !udta) {
      udta = true;
      ParseUserData(a.payload, movie->userData, ctx);
      return true;
    }
    return false;
  });
  // The movie's times are counted in units of its time scale, so with zero no duration could be
  // converted to seconds.
  if (!mvhdOk || movie->timeScale == 0) return nullptr;
  if (!udta) AddPlaceholder(movie->moovChildren, QTFourCC("udta"));
  return movie;
}

}  // namespace qtml
