#pragma once
// Name/value text pairs in insertion order. Names compare exactly (byte for byte); through
// Set a name occurs at most once. Tag tables keyed by 32-bit codes keep the code's four
// bytes in memory order as the name.

#include <string>

#include "BasicUtils/PointerArray.h"

class CLookupEntry {
 public:
  // A null text is held as an empty one.
  CLookupEntry(const char* name, const char* value);

  const char* Name() const { return m_name.c_str(); }
  const char* Value() const { return m_value.c_str(); }
  void SetValue(const char* value) { m_value = value ? value : ""; }

 private:
  std::string m_name;
  std::string m_value;
};

class CLookupList {
 public:
  CLookupList() = default;
  CLookupList(const CLookupList&) = delete;
  CLookupList& operator=(const CLookupList&) = delete;
  virtual ~CLookupList();

  LONG Count() const { return m_entries.Count(); }
  CLookupEntry* Item(LONG index) const { return static_cast<CLookupEntry*>(m_entries.Get(index)); }

  // The first entry whose name (value) equals the text; null for none or a null text.
  CLookupEntry* FindByName(const char* name) const;
  CLookupEntry* FindByValue(const char* value) const;
  // The value of the first entry with that name, or null.
  const char* GetValue(const char* name) const;

  // Replaces the value of the pair with that name, or appends a new pair. A null name is
  // refused (answers false); a null value is held as an empty text.
  bool Set(const char* name, const char* value);
  bool SetByCode(DWORD code, const char* value);
  // The first four bytes of the pair's name as a 32-bit code; 0 for none.
  static DWORD CodeOf(const CLookupEntry* entry);

  // Deletes every pair.
  void RemoveAll();

 private:
  CPointerArray m_entries;
};
