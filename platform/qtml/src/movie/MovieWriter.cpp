// Builds a movie atom from the model: generated children from their fields, carried
// children as the bytes they were read with, each in its place.

#include "ByteReader.h"
#include "MovieModel.h"
#include "qtml/QTTypes.h"

#include <limits>

namespace qtml {
namespace {

// The largest value that fits a 32-bit field; anything above it forces the wide form of an atom.
constexpr std::uint64_t k32 = std::numeric_limits<std::uint32_t>::max();

// Writes one length byte and then the characters without a closing zero: "Alias Data Handler"
// becomes 18 followed by 18 bytes. The length must fit in that byte, so the text may have at most
// 255 characters.
void PascalString(CAtomWriter& w, const char* text) {
  size_t n = std::char_traits<char>::length(text);
  w.U8(std::uint8_t(n));
  w.Bytes({reinterpret_cast<const std::uint8_t*>(text), n});
}

// Shared start of mvhd, mdhd and tkhd. The pointer selects the layout: with a time scale it is
// written before the duration, and with null the track ID and four zero bytes stand there instead.
// The version must come from VersionFor, or the casts to 32 bits could cut values off.
void TimesAndDuration(CAtomWriter& w, std::uint8_t version, std::uint32_t flags,
                      std::uint64_t creation, std::uint64_t modification,
                      const std::uint32_t* timeScale, std::uint32_t trackId,
                      std::uint64_t duration) {
  w.U32((std::uint32_t(version) << 24) | (flags & 0xFFFFFF));
  if (version == 1) {
    w.U64(creation);
    w.U64(modification);
  } else {
    w.U32(std::uint32_t(creation));
    w.U32(std::uint32_t(modification));
  }
  if (timeScale)
    w.U32(*timeScale);
  else {
    w.U32(trackId);
    w.U32(0);
  }
  if (version == 1)
    w.U64(duration);
  else
    w.U32(std::uint32_t(duration));
}

// Version 1 when a value needs 64 bits, else the version the atom had.
std::uint8_t VersionFor(std::uint8_t had, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  // A version 1 atom stays version 1 even when its values are small. A duration of 4294967296 is
  // one above k32 and turns a version 0 atom into version 1.
  return (had == 1 || a > k32 || b > k32 || c > k32) ? 1 : 0;
}

void WriteMvhd(CAtomWriter& w, const CMovieModel& m) {
  size_t at = w.Begin(QTFourCC("mvhd"));
  // The version is worked out afresh from the present values, since they may have grown after
  // reading. The fields then follow in the order in which ParseMvhd reads them, with zeros for the
  // ten bytes it skips.
  std::uint8_t v = VersionFor(m.version, m.creationTime, m.modificationTime, m.duration);
  TimesAndDuration(w, v, m.flags, m.creationTime, m.modificationTime, &m.timeScale, 0, m.duration);
  w.U32(m.rate);
  w.U16(m.volume);
  w.Zeros(10);
  for (std::uint32_t x : m.matrix) w.U32(x);
  for (std::uint32_t x : {m.previewTime, m.previewDuration, m.posterTime, m.selectionTime,
                          m.selectionDuration, m.currentTime, m.nextTrackId})
    w.U32(x);
  w.End(at);
}

void WriteTkhd(CAtomWriter& w, const CTrackModel& t) {
  size_t at = w.Begin(QTFourCC("tkhd"));
  std::uint8_t v = VersionFor(t.version, t.creationTime, t.modificationTime, t.duration);
  TimesAndDuration(w, v, t.flags, t.creationTime, t.modificationTime, nullptr, t.trackId,
                   t.duration);
  // These zeros and the 16-bit one further down stand for the bytes ParseTkhd skips; without them
  // the later fields would shift. The signed values are cast without changing their bits, so -1
  // goes out as 0xFFFF.
  w.Zeros(8);
  w.U16(std::uint16_t(t.layer));
  w.U16(std::uint16_t(t.alternateGroup));
  w.U16(std::uint16_t(t.volume));
  w.U16(0);
  for (std::uint32_t x : t.matrix) w.U32(x);
  w.U32(t.width);
  w.U32(t.height);
  w.End(at);
}

void WriteElst(CAtomWriter& w, const CTrackModel& t) {
  // The version applies to the whole list, so one edit that needs 64 bits widens them all. It has
  // to be known before the header is written.
  bool wide = t.editListVersion == 1;
  for (const CEdit& e : t.edits)
    wide = wide || e.trackDuration > k32 ||
           e.mediaTime > std::numeric_limits<std::int32_t>::max() ||
           e.mediaTime < std::numeric_limits<std::int32_t>::min();
  size_t at = w.Begin(QTFourCC("elst"));
  w.U32(wide ? 0x01000000 : 0);
  w.U32(std::uint32_t(t.edits.size()));
  for (const CEdit& e : t.edits) {
    if (wide) {
      w.U64(e.trackDuration);
      w.U64(std::uint64_t(e.mediaTime));
    } else {
      w.U32(std::uint32_t(e.trackDuration));
      // Narrowed as a signed value first, matching the read: -1 becomes 0xFFFFFFFF and comes back
      // as -1.
      w.U32(std::uint32_t(std::int32_t(e.mediaTime)));
    }
    w.U32(std::uint32_t(e.rate));
  }
  w.End(at);
}

// The order of the list is the order of the output. Carried bytes already include their header,
// while a generated child calls back with its type, and the callback may write nothing, as for a
// table that is absent.
void WriteChildren(CAtomWriter& w, const std::vector<CChildAtom>& children, auto generate) {
  for (const CChildAtom& c : children) {
    if (c.generated)
      generate(c.type);
    else
      w.Bytes(c.bytes);
  }
}

void WriteStsd(CAtomWriter& w, const CMediaModel& m) {
  size_t at = w.Begin(QTFourCC("stsd"));
  w.U32(0);
  w.U32(std::uint32_t(m.tables.descriptions.size()));
  for (const auto& native : m.tables.descriptions) {
    // SwapDescription changes its buffer in place, so it works on a copy and the model keeps its
    // native form.
    std::vector<std::uint8_t> disk(native);
    SwapDescription(m.mediaType, disk, false);
    // The record's own size is what the entry occupies; our single data reference is 1.
    for (int i = 0; i < 4; ++i) disk[i] = std::uint8_t(disk.size() >> (24 - 8 * i));
    // Bytes 14 and 15 are the data reference index, which counts from 1. Zero means that none was
    // set, so it becomes 1; an index that was read from a file is kept.
    if (disk.size() >= 16 && disk[14] == 0 && disk[15] == 0) disk[15] = 1;
    w.Bytes(disk);
  }
  w.End(at);
}

void WriteStbl(CAtomWriter& w, const CMediaModel& m) {
  const CSampleTables& t = m.tables;
  size_t stbl = w.Begin(QTFourCC("stbl"));
  WriteChildren(w, m.stblChildren, [&](std::uint32_t type) {
    switch (type) {
      case QTFourCC("stsd"):
        WriteStsd(w, m);
        break;
      case QTFourCC("stts"): {
        size_t at = w.Begin(type);
        w.U32(0);
        w.U32(std::uint32_t(t.timeToSample.size()));
        for (const CSttsEntry& e : t.timeToSample) w.U32(e.count), w.U32(e.delta);
        w.End(at);
        break;
      }
      case QTFourCC("stss"): {
        // Writing an empty stss here would declare that no sample is a sync sample. Leaving the
        // atom out says that every sample is one.
        if (!t.hasSyncTable) break;
        size_t at = w.Begin(type);
        w.U32(0);
        w.U32(std::uint32_t(t.syncSamples.size()));
        for (std::uint32_t n : t.syncSamples) w.U32(n);
        w.End(at);
        break;
      }
      case QTFourCC("stsc"): {
        size_t at = w.Begin(type);
        w.U32(0);
        w.U32(std::uint32_t(t.sampleToChunk.size()));
        for (const CStscEntry& e : t.sampleToChunk)
          w.U32(e.firstChunk), w.U32(e.samplesPerChunk), w.U32(e.descriptionIndex);
        w.End(at);
        break;
      }
      case QTFourCC("stsz"): {
        size_t at = w.Begin(type);
        w.U32(0);
        w.U32(t.uniformSize);
        w.U32(t.sampleCount);
        // Readers expect the per-sample sizes just when the uniform size is zero, so the two forms
        // must not be mixed.
        if (t.uniformSize == 0)
          for (std::uint32_t s : t.sizes) w.U32(s);
        w.End(at);
        break;
      }
      case QTFourCC("stco"):
      case QTFourCC("co64"): {
        bool wide = false;
        // The values decide the width, not the type of the marker: one offset of 5000000000 makes
        // the atom a co64, and a co64 with small offsets becomes an stco. The switch changes the
        // atom by 4 bytes per chunk, so shifting offsets can change the size of the movie atom.
        for (std::uint64_t o : t.chunkOffsets) wide = wide || o > k32;
        size_t at = w.Begin(wide ? QTFourCC("co64") : QTFourCC("stco"));
        w.U32(0);
        w.U32(std::uint32_t(t.chunkOffsets.size()));
        for (std::uint64_t o : t.chunkOffsets) {
          if (wide)
            w.U64(o);
          else
            w.U32(std::uint32_t(o));
        }
        w.End(at);
        break;
      }
      default:
        break;
    }
  });
  w.End(stbl);
}

void WriteMinf(CAtomWriter& w, const CMediaModel& m) {
  size_t minf = w.Begin(QTFourCC("minf"));
  // ParseMinf takes over stbl alone, so in a movie that was read the other children come out as
  // carried bytes. The remaining cases serve lists in which those types are marked as generated.
  WriteChildren(w, m.minfChildren, [&](std::uint32_t type) {
    size_t at = 0;
    switch (type) {
      case QTFourCC("vmhd"):
        at = w.Begin(type);
        w.U32(1);     // flags: no lean ahead
        w.U16(0x40);  // graphics mode: dither copy
        w.U16(0x8000), w.U16(0x8000), w.U16(0x8000);
        w.End(at);
        break;
      case QTFourCC("smhd"):
        at = w.Begin(type);
        w.U32(0);
        w.U16(0);  // balance
        w.U16(0);
        w.End(at);
        break;
      case QTFourCC("hdlr"):
        at = w.Begin(type);
        w.U32(0);
        w.U32(QTFourCC("dhlr"));
        w.U32(QTFourCC("alis"));
        w.U32(0), w.U32(0), w.U32(0);
        PascalString(w, "Alias Data Handler");
        w.End(at);
        break;
      // Three nested atoms, closed from the inside out. The single dref entry is the one that the
      // data reference index 1 in WriteStsd refers to.
      case QTFourCC("dinf"): {
        at = w.Begin(type);
        size_t dref = w.Begin(QTFourCC("dref"));
        w.U32(0);
        w.U32(1);
        size_t alis = w.Begin(QTFourCC("alis"));
        w.U32(1);  // the media is in this file
        w.End(alis);
        w.End(dref);
        w.End(at);
        break;
      }
      case QTFourCC("stbl"):
        WriteStbl(w, m);
        break;
      default:
        break;
    }
  });
  w.End(minf);
}

void WriteMdia(CAtomWriter& w, const CMediaModel& m) {
  size_t mdia = w.Begin(QTFourCC("mdia"));
  // For a movie that was read, hdlr is a carried child and its case does not run; mdhd and minf
  // are rebuilt from the model.
  WriteChildren(w, m.mdiaChildren, [&](std::uint32_t type) {
    size_t at = 0;
    switch (type) {
      case QTFourCC("mdhd"): {
        at = w.Begin(type);
        std::uint8_t v = VersionFor(m.version, m.creationTime, m.modificationTime, m.duration);
        TimesAndDuration(w, v, m.flags, m.creationTime, m.modificationTime, &m.timeScale, 0,
                         m.duration);
        w.U16(m.language);
        w.U16(m.quality);
        w.End(at);
        break;
      }
      case QTFourCC("hdlr"):
        at = w.Begin(type);
        w.U32(0);
        w.U32(QTFourCC("mhlr"));
        w.U32(m.mediaType);
        w.U32(0), w.U32(0), w.U32(0);
        PascalString(w, m.mediaType == QTFourCC("soun")   ? "Sound Media Handler"
                        : m.mediaType == QTFourCC("vide") ? "Video Media Handler"
                                                          : "Media Handler");
        w.End(at);
        break;
      case QTFourCC("minf"):
        WriteMinf(w, m);
        break;
      default:
        break;
    }
  });
  w.End(mdia);
}

void WriteTrak(CAtomWriter& w, const CTrackModel& t) {
  size_t trak = w.Begin(QTFourCC("trak"));
  WriteChildren(w, t.trakChildren, [&](std::uint32_t type) {
    switch (type) {
      case QTFourCC("tkhd"):
        WriteTkhd(w, t);
        break;
      case QTFourCC("edts"): {
        // The reader adds edts and elst markers to tracks that had none. Without this test such a
        // track would gain an empty edts on writing. Carried children still keep the atom, even
        // when there are no edits.
        bool anything = !t.edits.empty();
        for (const CChildAtom& c : t.edtsChildren) anything = anything || !c.generated;
        if (!anything) break;
        size_t at = w.Begin(type);
        WriteChildren(w, t.edtsChildren, [&](std::uint32_t child) {
          if (child == QTFourCC("elst") && !t.edits.empty()) WriteElst(w, t);
        });
        w.End(at);
        break;
      }
      case QTFourCC("mdia"):
        if (t.media) WriteMdia(w, *t.media);
        break;
      default:
        break;
    }
  });
  w.End(trak);
}

void WriteUdta(CAtomWriter& w, const CUserDataModel& ud) {
  // The reader's placeholder for udta ends here when there is nothing to write, so no empty atom
  // appears.
  if (ud.items.empty() && ud.tail.empty()) return;
  size_t udta = w.Begin(QTFourCC("udta"));
  for (const CUserDataItem& item : ud.items) {
    size_t at = w.Begin(item.type);
    w.Bytes(item.data);
    w.End(at);
  }
  // The tail goes last because it may be a terminator or unreadable bytes, and items behind it
  // would not be found again.
  w.Bytes(ud.tail);
  w.End(udta);
}

}  // namespace

bool BuildMovieAtom(const CMovieModel& movie, std::vector<std::uint8_t>& out) {
  // Earlier contents of out are lost even if the build fails, and after a false result out may
  // hold a partial atom, so the caller must check the result before using it.
  out.clear();
  CAtomWriter w(out);
  size_t moov = w.Begin(QTFourCC("moov"));
  size_t trackIndex = 0;
  WriteChildren(w, movie.moovChildren, [&](std::uint32_t type) {
    switch (type) {
      case QTFourCC("mvhd"):
        WriteMvhd(w, movie);
        break;
      case QTFourCC("trak"):
        // A track that never got a sample has no sample description, and a reader refuses a
        // whole file for one such track: it is left out, and the rest of the movie reads.
        if (trackIndex < movie.tracks.size()) {
          // The index moves on even when the track is left out, otherwise the following markers
          // would get the wrong track. Entries of tracks must not be null, as they are
          // dereferenced here.
          const CTrackModel& t = *movie.tracks[trackIndex++];
          if (t.media && !t.media->tables.descriptions.empty()) WriteTrak(w, t);
        }
        break;
      case QTFourCC("udta"):
        WriteUdta(w, movie.userData);
        break;
      default:
        break;
    }
  });
  w.End(moov);
  // Fails as well when there are more tracks than trak markers, because those tracks would be
  // missing without notice. A new track therefore needs both an entry in tracks and a generated
  // marker in moovChildren.
  return !w.Failed() && trackIndex == movie.tracks.size();
}

}  // namespace qtml
