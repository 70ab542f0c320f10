/*
 * Keeps a QuickTime movie file on one descriptor, reading and writing at explicit offsets so that
 * no seek position is shared. AppendMedia opens an mdat atom on first use and extends it, while
 * m_openMdat remembers where its reserved header starts. WriteMovieAtom, Placement and Close end
 * that atom first, because its zero size would claim everything after it. ScanTopLevel walks the
 * atom chain, telling ReadMovieAtom where the movie atoms lie and WriteMovieAtom whether an
 * appended one could be found. InsertMovieAtom does not end the mdat itself, so Placement has to
 * come before it.
 */
#include "MovieFile.h"

#include "ByteReader.h"
#include "FileErrors.h"
#include "MovieModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qtml {
namespace {

// Bounds the scan of a file made of countless tiny atoms; a scan stopped here short of the end
// reports reachesEnd false.
constexpr size_t kMaxTopLevelAtoms = 1u << 16;

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (24 - 8 * i));
}

}  // namespace

// An error from ending the mdat or closing the file is lost here, so a caller that needs it calls
// Close itself.
CMovieFile::~CMovieFile() { Close(); }

OSErr CMovieFile::Create(const std::string& path, bool replace, bool movieFirst,
                         std::unique_ptr<CMovieFile>& out) {
  // Without `replace`, O_EXCL makes an existing file fail with EEXIST, which the caller sees as
  // dupFNErr.
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return CreationErrorFromErrno(errno);
  std::unique_ptr<CMovieFile> file(new CMovieFile(fd, path, true));
  file->m_movieFirst = movieFirst;
  // A QuickTime file type atom, so that readers know the file at once.
  std::vector<std::uint8_t> ftyp;
  CAtomWriter w(ftyp);
  size_t at = w.Begin(QTFourCC("ftyp"));
  w.U32(QTFourCC("qt  "));
  w.U32(0x20050300);
  w.U32(QTFourCC("qt  "));
  // The finished atom is 20 bytes: an 8-byte header and three 32-bit values. Media or a movie atom
  // therefore starts at offset 20 in a new file.
  w.End(at);
  if (OSErr err = file->WriteAt(0, ftyp); err != noErr) return err;
  out = std::move(file);
  return noErr;
}

OSErr CMovieFile::Open(const std::string& path, bool writable, std::unique_ptr<CMovieFile>& out) {
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return FileErrorFromErrno(errno);
  struct stat st {};
  // A directory can be opened for reading, so the descriptor is checked to be a regular file. No
  // object owns it yet, hence the direct close on failure.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fnfErr;
  }
  out.reset(new CMovieFile(fd, path, writable));
  return noErr;
}

OSErr CMovieFile::FileSize(std::uint64_t& size) const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return ioErr;
  size = std::uint64_t(st.st_size);
  return noErr;
}

// pwrite may take only part of the bytes, so the loop goes on from where it stopped. An empty span
// succeeds without touching the file.
OSErr CMovieFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (m_fd < 0) return rfNumErr;
  if (!m_writable) return wrPermErr;
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(m_fd, bytes.data(), bytes.size(), off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing and gives no error would repeat forever, so it ends as ioErr.
    if (n <= 0) return n < 0 ? FileErrorFromErrno(errno) : ioErr;
    bytes = bytes.subspan(size_t(n));
    offset += std::uint64_t(n);
  }
  return noErr;
}

OSErr CMovieFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
  if (m_fd < 0) return rfNumErr;
  while (!bytes.empty()) {
    ssize_t n = ::pread(m_fd, bytes.data(), bytes.size(), off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileErrorFromErrno(errno);
    // The file ended before the span was full; the bytes read so far are in the buffer, but the
    // call counts as failed.
    if (n == 0) return eofErr;
    bytes = bytes.subspan(size_t(n));
    offset += std::uint64_t(n);
  }
  return noErr;
}

OSErr CMovieFile::AppendMedia(std::span<const std::uint8_t> bytes, std::uint64_t& offset) {
  if (m_fd < 0) return rfNumErr;
  if (!m_writable) return wrPermErr;
  // The end is asked of the file on each call, so bytes left by a write that failed part-way are
  // passed over and stay inside the mdat as unused data.
  std::uint64_t end = 0;
  if (OSErr err = FileSize(end); err != noErr) return err;
  if (m_openMdat < 0) {
    // 'wide' leaves room to turn the mdat header into its 64-bit form; size 0 means the
    // mdat runs to the end of the file until it is closed.
    std::uint8_t header[16] = {0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0, 0, 0, 'm', 'd', 'a', 't'};
    // In a new file the header takes offsets 20 to 35, so the first sample bytes land at 36.
    if (OSErr err = WriteAt(end, header); err != noErr) return err;
    m_openMdat = std::int64_t(end);
    end += sizeof header;
  }
  if (OSErr err = WriteAt(end, bytes); err != noErr) return err;
  offset = end;
  return noErr;
}

// Puts the real size into the header that AppendMedia left at zero. Does nothing when no mdat is
// open, so callers need not check.
OSErr CMovieFile::CloseMediaAtom() {
  if (m_openMdat < 0) return noErr;
  std::uint64_t end = 0;
  if (OSErr err = FileSize(end); err != noErr) return err;
  std::uint64_t start = std::uint64_t(m_openMdat);
  // The mdat header starts 8 bytes after the 'wide' atom and counts itself. With 'wide' at 20 and
  // 1000 media bytes the file ends at 1036, and the size is 1036 - 28 = 1008.
  std::uint64_t size = end - (start + 8);
  OSErr err;
  if (size <= 0xFFFFFFFFu) {
    std::uint8_t header[4];
    Put32(header, std::uint32_t(size));
    err = WriteAt(start + 8, header);
  } else {
    // The 64-bit header covers 'wide' and the old mdat header together, 16 bytes in all, so the
    // media bytes and the chunk offsets pointing at them stay put. Its size counts from the start
    // of 'wide'.
    std::uint8_t header[16] = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    std::uint64_t large = end - start;
    for (int i = 0; i < 8; ++i) header[8 + i] = std::uint8_t(large >> (56 - 8 * i));
    err = WriteAt(start, header);
  }
  // After a failure the mdat stays marked open, so a later call tries again.
  if (err == noErr) m_openMdat = -1;
  return err;
}

OSErr CMovieFile::ScanTopLevel(std::vector<CTopAtom>& atoms, bool& reachesEnd) const {
  reachesEnd = false;
  std::uint64_t fileSize = 0;
  if (OSErr err = FileSize(fileSize); err != noErr) return err;
  std::uint64_t pos = 0;
  bool toEnd = false;
  // Fewer than 8 bytes left cannot hold a header. Such a remainder keeps pos short of the file
  // size, so reachesEnd stays false.
  for (size_t n = 0; n < kMaxTopLevelAtoms && fileSize - pos >= 8; ++n) {
    std::uint8_t h[16];
    if (ReadAt(pos, {h, 8}) != noErr) break;
    CByteReader r({h, 8});
    std::uint32_t size32 = 0, type = 0;
    r.U32(size32), r.U32(type);
    std::uint64_t size = size32;
    // Size 1 means the real size is in the 8 bytes after the type, and those count too, so
    // anything below 16 is malformed.
    if (size32 == 1) {
      if (fileSize - pos < 16 || ReadAt(pos + 8, {h + 8, 8}) != noErr) break;
      CByteReader l({h + 8, 8});
      l.U64(size);
      if (size < 16) break;
    } else if (size32 == 0) {
      size = fileSize - pos;
      toEnd = true;
    } else if (size < 8) {
      break;
    }
    if (size > fileSize - pos) break;  // truncated: nothing after it can be trusted
    atoms.push_back({pos, size, type});
    pos += size;
  }
  // An atom that runs to the end of the file would also cover whatever is appended.
  reachesEnd = pos == fileSize && !toEnd;
  return noErr;
}

OSErr CMovieFile::ReadMovieAtom(std::vector<std::uint8_t>& atom, std::uint64_t& offset) {
  if (m_fd < 0) return rfNumErr;
  std::vector<CTopAtom> all, movies;
  bool reachesEnd = false;
  if (OSErr err = ScanTopLevel(all, reachesEnd); err != noErr) return err;
  for (const CTopAtom& a : all)
    if (a.type == QTFourCC("moov")) movies.push_back(a);
  // Goes from the last movie atom back, so an older one still serves when the newest is too large,
  // unreadable or does not parse.
  for (auto it = movies.rbegin(); it != movies.rend(); ++it) {
    if (it->size > kMaxMovieAtomSize) continue;
    std::vector<std::uint8_t> bytes(size_t(it->size));
    if (ReadAt(it->offset, bytes) != noErr) continue;
    if (!ParseMovieAtom(bytes)) continue;
    atom = std::move(bytes);
    offset = it->offset;
    return noErr;
  }
  // Tells a file without any movie atom from one whose movie atoms all failed.
  return movies.empty() ? noMovieFound : badPublicMovieAtom;
}

OSErr CMovieFile::WriteMovieAtom(std::span<const std::uint8_t> atom, std::uint64_t& offset,
                                 std::uint64_t& size) {
  if (m_fd < 0) return rfNumErr;
  if (!m_writable) return wrPermErr;
  // The mdat must have its real size before the scan below, or it would run to the end of the file
  // and an appended movie atom would be refused.
  if (OSErr err = CloseMediaAtom(); err != noErr) return err;
  std::uint64_t fileSize = 0;
  if (OSErr err = FileSize(fileSize); err != noErr) return err;

  // With no old atom, or one that does not lie wholly inside the file, there is nothing to reuse
  // and the atom is appended.
  if (size > 0 && offset + size <= fileSize) {
    // Room in place: the old atom and the free atoms right after it.
    std::uint64_t room = size;
    while (offset + room + 8 <= fileSize) {
      std::uint8_t h[8];
      if (ReadAt(offset + room, h) != noErr) break;
      CByteReader r(h);
      std::uint32_t s = 0, type = 0;
      r.U32(s), r.U32(type);
      if ((type != QTFourCC("free") && type != QTFourCC("skip")) || s < 8 ||
          offset + room + s > fileSize)
        break;
      room += s;
    }
    std::uint64_t spare = room - atom.size();
    // What is left over must be nothing or enough for a free atom's 8-byte header. With an old
    // atom of 1000 bytes and 500 free after it, a new atom of 1200 leaves 300 and fits, while one
    // of 1495 leaves 5 and is appended instead.
    if (atom.size() <= room && (spare == 0 || (spare >= 8 && spare <= 0xFFFFFFFFu))) {
      if (OSErr err = WriteAt(offset, atom); err != noErr) return err;
      if (spare > 0) {
        std::uint8_t freeHeader[8] = {0, 0, 0, 0, 'f', 'r', 'e', 'e'};
        Put32(freeHeader, std::uint32_t(spare));
        if (OSErr err = WriteAt(offset + atom.size(), freeHeader); err != noErr) return err;
      }
      ::fdatasync(m_fd);
      // The offset is unchanged and the size covers the new atom only; the next save finds the
      // spare room again by walking the free atoms.
      size = atom.size();
      return noErr;
    }
  }

  // Append the new atom, make sure it is on disk, and only then free the old one. A reader
  // finds an appended atom only when the atoms before it lead to the end of the file.
  std::vector<CTopAtom> atoms;
  bool reachesEnd = false;
  if (OSErr err = ScanTopLevel(atoms, reachesEnd); err != noErr) return err;
  if (!reachesEnd) return cantPutPublicMovieAtom;
  if (OSErr err = WriteAt(fileSize, atom); err != noErr) return err;
  ::fdatasync(m_fd);
  if (size > 0 && offset + size <= fileSize) {
    // A header that said "to the end of the file" would now cover the new atom.
    std::uint8_t freeHeader[8];
    if (OSErr err = ReadAt(offset, freeHeader); err != noErr) return err;
    if (freeHeader[0] == 0 && freeHeader[1] == 0 && freeHeader[2] == 0 && freeHeader[3] == 0) {
      if (size > 0xFFFFFFFFu) return cantPutPublicMovieAtom;
      Put32(freeHeader, std::uint32_t(size));
    }
    // Changing only the type keeps the old atom's length, so the chain still leads across it to
    // the new atom.
    std::memcpy(freeHeader + 4, "free", 4);
    if (OSErr err = WriteAt(offset, freeHeader); err != noErr) return err;
  }
  // The caller must keep these values for the next save, since they say which atom that one
  // replaces.
  offset = fileSize;
  size = atom.size();
  return noErr;
}

// Works on the scanned atoms in file order. With a movie atom at 20 of 1000 bytes, a free atom of
// 500 at 1020, 'wide' at 1520 and mdat at 1528, roomEnd is 1520 and mediaStart is 1020.
OSErr CMovieFile::Placement(std::uint64_t offset, std::uint64_t size, SPlacement& out) {
  out = {};
  if (m_fd < 0) return rfNumErr;
  if (m_writable)
    if (OSErr err = CloseMediaAtom(); err != noErr) return err;
  if (OSErr err = FileSize(out.fileSize); err != noErr) return err;
  std::vector<CTopAtom> atoms;
  if (OSErr err = ScanTopLevel(atoms, out.covered); err != noErr) return err;
  auto isFree = [](std::uint32_t type) {
    return type == QTFourCC("free") || type == QTFourCC("skip") || type == QTFourCC("wide");
  };
  out.roomEnd = offset + size;
  for (size_t i = 0; i < atoms.size(); ++i) {
    // Free atoms in a row are all counted, since roomEnd moves on with each one. A 'wide' atom is
    // left out because it may be the room kept for the header of the mdat after it.
    if (size > 0 && atoms[i].offset == out.roomEnd && atoms[i].type != QTFourCC("wide") &&
        isFree(atoms[i].type))
      out.roomEnd += atoms[i].size;
    if (atoms[i].type != QTFourCC("mdat") || out.hasMedia) continue;
    out.hasMedia = true;
    size_t first = i;
    // Stops at the end of the movie atom, so free space in front of that atom is not taken as part
    // of the media.
    while (first > 0 && isFree(atoms[first - 1].type) && atoms[first - 1].offset >= offset + size)
      --first;
    out.mediaStart = atoms[first].offset;
  }
  return noErr;
}

// The atom chain stays whole only when at + atom.size() + room equals from + by. With `at` and
// `from` both 20, an atom of 1000 bytes and a room of 4096, `by` is 5096. Chunk offsets inside
// `atom` must already allow for the move, as nothing here changes them.
OSErr CMovieFile::InsertMovieAtom(std::span<const std::uint8_t> atom, std::uint64_t at,
                                  std::uint64_t from, std::uint64_t by, std::uint64_t room) {
  if (m_fd < 0) return rfNumErr;
  if (!m_writable) return wrPermErr;
  // The room becomes a free atom with a 32-bit size, which counts its own 8-byte header.
  if (room < 8 || room > 0xFFFFFFFFu) return paramErr;
  std::uint64_t end = 0;
  if (OSErr err = FileSize(end); err != noErr) return err;
  // The last bytes first, so that nothing is overwritten before it has been read.
  std::vector<std::uint8_t> chunk(size_t(std::min<std::uint64_t>(1u << 20, end - from)));
  for (std::uint64_t stop = end; by > 0 && stop > from;) {
    const size_t n = size_t(std::min<std::uint64_t>(chunk.size(), stop - from));
    const std::uint64_t start = stop - n;
    if (OSErr err = ReadAt(start, {chunk.data(), n}); err != noErr) return err;
    // When `by` is smaller than the chunk, this overwrites part of the range just read, which is
    // already held in memory.
    if (OSErr err = WriteAt(start + by, {chunk.data(), n}); err != noErr) return err;
    stop = start;
  }
  if (OSErr err = WriteAt(at, atom); err != noErr) return err;
  std::uint8_t freeHeader[8] = {0, 0, 0, 0, 'f', 'r', 'e', 'e'};
  Put32(freeHeader, std::uint32_t(room));
  if (OSErr err = WriteAt(at + atom.size(), freeHeader); err != noErr) return err;
  // Here a failed sync is reported, so success means the moved media and the movie atom have
  // reached the disk.
  if (::fdatasync(m_fd) != 0) return FileErrorFromErrno(errno);
  return noErr;
}

OSErr CMovieFile::Close() {
  if (m_fd < 0) return noErr;
  OSErr err = m_writable ? CloseMediaAtom() : noErr;
  if (::close(m_fd) != 0 && err == noErr) err = FileErrorFromErrno(errno);
  // The descriptor is given up even after an error, so a second Close, or the destructor, does
  // nothing.
  m_fd = -1;
  return err;
}

}  // namespace qtml
