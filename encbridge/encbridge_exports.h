/*
 * encbridge_exports.h - the exports of encbridge.so, for code that links it directly
 * (the library itself and its tests). The filter modules never include this: they bind
 * the entry points by name at run time through the types of encbridge.h.
 */
#ifndef ENCBRIDGE_ENCBRIDGE_EXPORTS_H
#define ENCBRIDGE_ENCBRIDGE_EXPORTS_H

#include "encbridge/encbridge.h"

#define ENCBRIDGE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define EB_BOUND(ret, name, params, args) ENCBRIDGE_API ret name params;
#define EB_EXPORTED(ret, name, params) ENCBRIDGE_API ret name params;
#include "encbridge/encbridge_entries.inc"

ENCBRIDGE_API int fnBridgeffMpeg(void);
ENCBRIDGE_API extern int nBridgeffMpeg;

#ifdef __cplusplus
}

// Kept for the library's outward shape; it does nothing.
class ENCBRIDGE_API CBridgeffMpeg {
 public:
  CBridgeffMpeg();
  CBridgeffMpeg& operator=(const CBridgeffMpeg& other);
};
#endif

#endif
