/*
 * Maps errno values to the QuickTime result codes that the movie file code returns, with one
 * mapping for opening or reading and a variant for creating.
 */
#include "FileErrors.h"

#include <cerrno>

namespace qtml {

// Pass errno before another call can change it; a value without its own case becomes ioErr.
OSErr FileErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return noErr;
    case ENOENT:
      return fnfErr;
    case ENOTDIR:
      return dirNFErr;
    case EEXIST:
    case EISDIR:
      return dupFNErr;
    case EACCES:
    case EPERM:
      return permErr;
    case EROFS:
      return vLckdErr;
    case ENOSPC:
      return dskFulErr;
    case EDQUOT:
      return errFSQuotaExceeded;
    case EFBIG:
      return fsDataTooBigErr;
    case EMFILE:
    case ENFILE:
      return tmfoErr;
    case ENAMETOOLONG:
      return bdNamErr;
    case ENOMEM:
      return memFullErr;
    // A call refused (a muxer's, for one) is no failure of the device.
    case EINVAL:
      return paramErr;
    default:
      return ioErr;
  }
}

OSErr CreationErrorFromErrno(int error) {
  return error == ENOENT ? dirNFErr : FileErrorFromErrno(error);
}

}  // namespace qtml
