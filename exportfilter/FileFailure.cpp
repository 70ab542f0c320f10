/*
 * Expands the rows of FileFailures.inc into two switches, so a cause's result and its sentence
 * come from one row; a value outside the table gives E_FAIL or an empty text.
 */
#include "exportfilter/FileFailure.h"

#include "win32/WinError.h"

HRESULT FileFailureResult(EFileFailure cause) {
  switch (cause) {
#define FILE_FAILURE(name, result, sentence) \
  case EFileFailure::name:                   \
    return result;
#include "exportfilter/FileFailures.inc"
#undef FILE_FAILURE
  }
  return E_FAIL;
}

const char* FileFailureText(EFileFailure cause) {
  switch (cause) {
#define FILE_FAILURE(name, result, sentence) \
  case EFileFailure::name:                   \
    return sentence;
#include "exportfilter/FileFailures.inc"
#undef FILE_FAILURE
  }
  return "";
}
