#pragma once

#include "dshow/Interfaces.h"
#include "dshow/Uuids.h"
#include "modules/FactoryTemplate.h"

inline constexpr CLSID kTestClass = MakeGuid("6f1d1a2e-0000-4c1b-9d3a-000000000001");
inline constexpr CLSID kInitClass = MakeGuid("6f1d1a2e-0000-4c1b-9d3a-000000000002");
inline constexpr CLSID kOtherClass = MakeGuid("6f1d1a2e-0000-4c1b-9d3a-000000000003");

struct CreationScript {
  enum class Mode { Object, ObjectWithFailure, NullWithFailure, NullWithSuccess, Throws };
  Mode mode = Mode::Object;
  int calls = 0;
  int created = 0;
  int deleted = 0;
  LPUNKNOWN outer = nullptr;
};
extern CreationScript g_creation;
// Every call of the init routine, in order, since the program was loaded. Plain static
// storage: the first call comes from the load hook, before any constructor of this program.
struct InitCall {
  BOOL loading;
  CLSID clsid;
};
inline constexpr int kMaxInitCalls = 8;
extern InitCall g_initCalls[kMaxInitCalls];
extern int g_initCallCount;

class CTestObject : public CUnknown, public IPersist {
 public:
  explicit CTestObject(LPUNKNOWN outer);
  ~CTestObject() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetClassID(CLSID* clsid) override;
};
