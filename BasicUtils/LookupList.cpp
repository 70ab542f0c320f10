/*
 * Owns heap-allocated pairs through an array of untyped pointers that has no comparison, so pairs
 * stay in insertion order and lookups scan from the front. Set searches before it appends, which
 * keeps names unique.
 */
#include "BasicUtils/LookupList.h"

#include <cstring>

#include "BasicUtils/Scratch.h"

CLookupEntry::CLookupEntry(const char* name, const char* value)
    : m_name(name ? name : ""), m_value(value ? value : "") {}

CLookupList::~CLookupList() { RemoveAll(); }

void CLookupList::RemoveAll() {
  // The array does not delete its items, so this must come before it is emptied.
  for (LONG i = 0; i < Count(); ++i) delete Item(i);
  m_entries.RemoveAll();
}

CLookupEntry* CLookupList::FindByName(const char* name) const {
  if (!name) return nullptr;
  for (LONG i = 0; i < Count(); ++i)
    if (std::strcmp(Item(i)->Name(), name) == 0) return Item(i);
  return nullptr;
}

CLookupEntry* CLookupList::FindByValue(const char* value) const {
  if (!value) return nullptr;
  for (LONG i = 0; i < Count(); ++i)
    if (std::strcmp(Item(i)->Value(), value) == 0) return Item(i);
  return nullptr;
}

const char* CLookupList::GetValue(const char* name) const {
  CLookupEntry* entry = FindByName(name);
  // Points into the entry's own string: a later Set of that name or RemoveAll can invalidate it.
  return entry ? entry->Value() : nullptr;
}

bool CLookupList::Set(const char* name, const char* value) {
  if (!name) return false;
  if (CLookupEntry* entry = FindByName(name)) {
    entry->SetValue(value);
    return true;
  }
  auto* entry = new CLookupEntry(name, value);
  if (m_entries.Add(entry) < 0) {
    // The list owns the pair only once Add has succeeded.
    delete entry;
    return false;
  }
  return true;
}

bool CLookupList::SetByCode(DWORD code, const char* value) {
  // The fifth byte terminates the name. On a little-endian machine 0x6D636474 becomes "tdcm".
  char name[5] = {};
  std::memcpy(name, &code, 4);
  return Set(name, value);
}

DWORD CLookupList::CodeOf(const CLookupEntry* entry) {
  if (!entry) return 0;
  // A code with a zero byte ends its name early; the bytes after the terminator are zero.
  char bytes[4] = {};
  const char* name = entry->Name();
  for (int i = 0; i < 4 && name[i] != '\0'; ++i) bytes[i] = name[i];
  return UnboxInt(bytes);
}
