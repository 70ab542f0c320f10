// Initialisation, Gestalt, the script manager, memory, file specifications, aliases, atom
// containers and the Component Manager, as the library exports them.

#include "qtml/QuickTime.h"

#include "Aliases.h"
#include "ComponentRegistry.h"
#include "Handles.h"
#include "MovieToolboxState.h"
#include "movie/FileErrors.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// C entry points that check their arguments, pass the work to the handle, alias, toolbox and
// component registry functions, and give the outcome back as QuickTime results. This counter holds
// the InitializeQTML calls that TerminateQTML has not yet matched; EnterMovies refuses while it is
// zero, so a host initialises first. The component calls share one registry, and a component found
// there is opened into an instance that CloseComponent ends.
std::atomic<std::int32_t> gQtmlCount{0};

// 7.2 unless QUORVANE_QT_VERSION gives another version as a hexadecimal number.
std::int32_t QuickTimeVersion() {
  // Also the answer for text that is empty, out of range or not wholly hexadecimal, so a mistyped
  // variable cannot yield a half-read version.
  constexpr std::int32_t kDefault = 0x07200000;
  const char* text = std::getenv("QUORVANE_QT_VERSION");
  if (!text || !*text) return kDefault;
  char* end = nullptr;
  // strtoul sets errno only on failure, so an old value has to be cleared before the test below.
  // "07604000" gives 0x07604000, while "7.6" stops at the dot and falls back to the default.
  errno = 0;
  unsigned long value = std::strtoul(text, &end, 16);
  if (errno != 0 || end == text || *end != '\0' || value > 0xFFFFFFFFul) return kDefault;
  return std::int32_t(std::uint32_t(value));
}

}  // namespace

extern "C" {

OSErr InitializeQTML(std::int32_t /*flag*/) {
  ++gQtmlCount;
  return noErr;
}

void TerminateQTML(void) {
  // The exchange is retried until it succeeds or the count is zero. A surplus call therefore
  // changes nothing, where a plain decrement could go to -1 and swallow the next InitializeQTML.
  std::int32_t count = gQtmlCount.load();
  while (count > 0 && !gQtmlCount.compare_exchange_weak(count, count - 1)) {
  }
}

OSErr EnterMovies(void) {
  if (gQtmlCount.load() <= 0) return qtmlUninitErr;
  qtml::EnterMovieToolbox();
  return noErr;
}

void ExitMovies(void) { qtml::ExitMovieToolbox(); }

OSErr Gestalt(OSType selector, std::int32_t* response) {
  if (!response) return paramErr;
  // An unknown selector still writes a zero, so a caller that ignores the result does not read an
  // unset value.
  if (selector != gestaltQuickTime) {
    *response = 0;
    return gestaltUndefSelectorErr;
  }
  *response = QuickTimeVersion();
  return noErr;
}

std::int32_t GetScriptManagerVariable(std::int16_t selector) {
  return selector == smRegionCode ? verUS : 0;
}

Handle NewHandle(Size byteCount) { return qtml::HandleNew(byteCount, false); }

Handle NewHandleClear(Size byteCount) { return qtml::HandleNew(byteCount, true); }

void HLock(Handle h) { qtml::HandleLock(h); }

void HUnlock(Handle h) { qtml::HandleUnlock(h); }

Size GetHandleSize(Handle h) {
  Size size = qtml::HandleSize(h);
  // HandleSize reports failure as a negative number, which this call has no way to return;
  // MemError is the call that gives an error.
  return size < 0 ? 0 : size;
}

void SetHandleSize(Handle h, Size newSize) { qtml::HandleResize(h, newSize); }

void DisposeHandle(Handle h) { qtml::HandleDispose(h); }

OSErr MemError(void) { return qtml::LastMemError(); }

OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, Size size) {
  // A null source is accepted only with size 0, which makes an empty handle. The sign is tested
  // before the cast to size_t, which would turn -1 into a huge length.
  if (!dstHndl || size < 0 || (!srcPtr && size > 0)) return paramErr;
  *dstHndl = qtml::HandleFromBytes({static_cast<const std::uint8_t*>(srcPtr), size_t(size)});
  return *dstHndl ? noErr : qtml::LastMemError();
}

OSErr FSMakeFSSpec(std::int16_t vRefNum, std::int32_t dirID, ConstStr255Param fileName,
                   FSSpec* spec) {
  if (!spec || !fileName) return paramErr;
  std::memset(spec, 0, sizeof *spec);
  spec->vRefNum = vRefNum;
  spec->parID = dirID;
  // The name is a Pascal string: byte 0 is its length, so "abc" copies 4 bytes and the longest
  // name 256.
  std::memcpy(spec->name, fileName, size_t(fileName[0]) + 1);
  if (fileName[0] == 0) return bdNamErr;
  // The record is filled whether or not the file exists: callers name files they create.
  std::string path = qtml::PathFromSpec(*spec);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return noErr;
  // Only ENOENT goes on to tell a missing file from a missing folder; other failures, such as
  // denied access, keep their own error.
  if (errno != ENOENT) return qtml::FileErrorFromErrno(errno);
  std::string::size_type slash = path.rfind('/');
  // For "/a/b.mov" the folder tested is "/a". A path with no slash, or with its only slash in
  // front, has no separate folder to test and counts as a missing file.
  if (slash != std::string::npos && slash > 0) {
    std::string folder = path.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dirNFErr;
  }
  return fnfErr;
}

OSErr QTNewAlias(const FSSpec* fss, AliasHandle* alias, Boolean /*minimal*/) {
  if (!fss || !alias) return paramErr;
  *alias = qtml::NewPathAlias(qtml::PathFromSpec(*fss));
  return *alias ? noErr : memFullErr;
}

// Settings containers are plain handles whose bytes only their components read.
OSErr QTNewAtomContainer(QTAtomContainer* atomData) {
  if (!atomData) return paramErr;
  *atomData = qtml::HandleNew(0, true);
  return *atomData ? noErr : memFullErr;
}

OSErr QTDisposeAtomContainer(QTAtomContainer atomData) {
  // HandleDispose returns nothing here, so the handle is tested first to give the caller a result.
  if (!qtml::HandleIsValid(atomData)) return nilHandleErr;
  qtml::HandleDispose(atomData);
  return noErr;
}

Component FindNextComponent(Component aComponent, ComponentDescription* looking) {
  if (!looking) return nullptr;
  // A null component starts the search; passing the last one found continues it.
  return qtml::CComponentRegistry::Shared().FindNext(aComponent, *looking);
}

std::int32_t CountComponents(ComponentDescription* looking) {
  return looking ? qtml::CComponentRegistry::Shared().Count(*looking) : 0;
}

OSErr GetComponentInfo(Component aComponent, ComponentDescription* cd, Handle componentName,
                       Handle /*componentInfo*/, Handle /*componentIcon*/) {
  std::string name;
  if (!qtml::CComponentRegistry::Shared().Describe(aComponent, cd, &name))
    return invalidComponentID;
  if (componentName) {
    // A Pascal string, as the Component Manager hands names out.
    std::string pascal(1, char(std::min<size_t>(name.size(), 255)));
    pascal.append(name, 0, std::min<size_t>(name.size(), 255));
    qtml::HandleAssign(componentName,
                       {reinterpret_cast<const std::uint8_t*>(pascal.data()), pascal.size()});
  }
  return noErr;
}

ComponentInstance OpenComponent(Component aComponent) {
  return qtml::CComponentRegistry::Shared().Open(aComponent);
}

ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType) {
  ComponentDescription looking{componentType, componentSubType, 0, 0, 0};
  auto& registry = qtml::CComponentRegistry::Shared();
  // A component that matches but does not open is passed over for the next match, so null means
  // that none of them opened.
  for (Component c = registry.FindNext(nullptr, looking); c; c = registry.FindNext(c, looking))
    if (ComponentInstance instance = registry.Open(c)) return instance;
  return nullptr;
}

OSErr CloseComponent(ComponentInstance aComponentInstance) {
  return qtml::CComponentRegistry::Shared().Close(aComponentInstance);
}

}  // extern "C"
