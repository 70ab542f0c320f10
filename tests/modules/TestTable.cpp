// The factory table of the test program: strict doubles whose creation function does what
// the running case asks, and an entry with an initialisation routine.
#include "TestTable.h"

#include <new>
#include <stdexcept>

// Shared between a test and the functions below: the mode steers the next creation, the counters
// report what it did.
CreationScript g_creation;
InitCall g_initCalls[kMaxInitCalls];
int g_initCallCount = 0;

// Counted here and in the destructor, so equal counts mean that no object is left.
CTestObject::CTestObject(LPUNKNOWN outer) : CUnknown("Test object", outer) { ++g_creation.created; }
CTestObject::~CTestObject() { ++g_creation.deleted; }

HRESULT CTestObject::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // The cast picks the IPersist base, whose vtable the caller will use.
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTestObject::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = kTestClass;
  return S_OK;
}

namespace {
CUnknown* CreateScripted(LPUNKNOWN outer, HRESULT* phr) {
  // Counted before the switch, so a creation that throws or returns null is counted too.
  ++g_creation.calls;
  g_creation.outer = outer;
  switch (g_creation.mode) {
    case CreationScript::Mode::Object:
      return new CTestObject(outer);
    case CreationScript::Mode::ObjectWithFailure:
      *phr = E_ABORT;
      return new CTestObject(outer);
    case CreationScript::Mode::NullWithFailure:
      *phr = E_ABORT;
      return nullptr;
    // phr is left alone here, so the caller sees a null object without any error code.
    case CreationScript::Mode::NullWithSuccess:
      return nullptr;
    case CreationScript::Mode::Throws:
      throw std::bad_alloc();
  }
  return nullptr;
}

void RecordInit(BOOL loading, const CLSID* clsid) {
  // Calls past the eighth are dropped and the count stays at 8, so the array is never overrun.
  if (g_initCallCount < kMaxInitCalls) g_initCalls[g_initCallCount++] = {loading, *clsid};
}
}  // namespace

const CFactoryTemplate g_Templates[] = {
    {u"Test object", &kTestClass, &CreateScripted, nullptr, nullptr},
    {u"Test object with init", &kInitClass, &CreateScripted, &RecordInit, nullptr},
};
// Has to be kept equal to the number of entries above by hand.
const int g_cTemplates = 2;
