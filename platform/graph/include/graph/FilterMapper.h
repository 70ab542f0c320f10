#pragma once
// The filter mapper: self-registration lists a module's filters in a category of the registry
// (HKEY_CLASSES_ROOT\CLSID\{category}\Instance\{filter}: FriendlyName, CLSID, Merit and the
// pins as FilterData). The graph library registers the mapper's class object at load, so any
// process that links it can CoCreateInstance CLSID_FilterMapper2 (IFilterMapper2) or
// CLSID_FilterMapper (IFilterMapper), and CLSID_FilterGraph for a new filter graph manager.

#include <string>
#include <vector>

#include "dshow/FilterMapper.h"

struct RegisteredPinType {
  CLSID major;
  CLSID minor;
};

struct RegisteredPin {
  std::string name;
  DWORD flags = 0;  // REG_PINFLAG_B_*
  UINT instances = 0;
  std::vector<RegisteredPinType> types;
};

struct RegisteredFilter {
  CLSID clsid = GUID_NULL;
  std::string name;
  DWORD merit = 0;
  std::vector<RegisteredPin> pins;
};

// Every filter registered in the category, in registry order. A damaged FilterData gives a
// filter without pins rather than failing the whole list.
HRESULT ListRegisteredFilters(REFCLSID category, std::vector<RegisteredFilter>& filters);

// Creates a mapper with one reference, answering `riid`.
HRESULT CreateFilterMapper(LPUNKNOWN outer, REFIID riid, void** ppv);
