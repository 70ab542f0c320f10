#pragma once
// The system's file errors as QuickTime results, once for the whole library.

#include "qtml/QTTypes.h"

namespace qtml {

// For opening or reading a file: a missing file is fnfErr.
OSErr FileErrorFromErrno(int error);
// For making a file: a missing name on the way is a missing folder (dirNFErr), since the file
// itself is what is being made.
OSErr CreationErrorFromErrno(int error);

}  // namespace qtml
