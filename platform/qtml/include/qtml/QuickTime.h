#pragma once
// The QuickTime services, as the filter modules call them. The functions live in the
// shared library qtmlclient.so; the client layer (target qtmlclient_layer) that a module
// links finds that library at run time and forwards each call. When the library cannot be
// found every call fails harmlessly: results are error codes (qtmlDllLoadErr), objects and
// handles come back null, and procedures without a result do nothing.

#include "qtml/QTCompression.h"
#include "qtml/QTMovieExport.h"
#include "qtml/QTPictures.h"
#include "qtml/QTSound.h"
#include "qtml/QTTypes.h"

#if defined(QTML_BUILDING_LIBRARY)
#define QTML_API __attribute__((visibility("default")))
#else
#define QTML_API
#endif

extern "C" {
#define QTML_FN(ret, name, params, args, fail) QTML_API ret name params;
#define QTML_VOID(name, params, args) QTML_API void name params;
#include "qtml/QTMLFunctions.inc"
#undef QTML_FN
#undef QTML_VOID
}
