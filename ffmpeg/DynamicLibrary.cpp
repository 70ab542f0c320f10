/*
 * Holds one library by path, with the load result and its error.
 */
#include "ffmpeg/DynamicLibrary.h"

#include <cstring>

#include "win32/Library.h"

CDynamicLibrary::~CDynamicLibrary() {
  if (m_module) FreeLibrary(m_module);
}

bool CDynamicLibrary::Load() {
  if (!m_module && !m_tried) {
    m_tried = 1;
    if (m_path[0]) m_module = LoadLibraryA(m_path);
    // GetLastError is read directly after LoadLibraryA, before another call can replace the value.
    m_loadError = m_module ? ERROR_SUCCESS : m_path[0] ? GetLastError() : ERROR_MOD_NOT_FOUND;
  }
  return m_module != nullptr;
}

bool CDynamicLibrary::SetPath(const char* path) {
  // A null path counts as empty; the longest accepted is MAX_PATH - 1 characters.
  std::size_t length = path ? strnlen(path, MAX_PATH) : 0;
  if (length >= MAX_PATH) {
    m_path[0] = '\0';
    return false;
  }
  std::memcpy(m_path, path, length);
  m_path[length] = '\0';
  return true;
}
