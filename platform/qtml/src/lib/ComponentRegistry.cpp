#include "ComponentRegistry.h"

namespace qtml {

CComponentRegistry& CComponentRegistry::Shared() {
  static CComponentRegistry* registry = [] {
    auto* r = new CComponentRegistry;  // lives until the process ends
    RegisterBuiltinComponents(*r);
    return r;
  }();
  return *registry;
}

Component CComponentRegistry::Register(const ComponentDescription& description, const char* name,
                                       ComponentFactory factory) {
  if (!factory) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(mLock);
  auto record = std::make_unique<ComponentRecord>();
  record->description = description;
  record->description.componentFlagsMask = 0;
  record->name = name ? name : "";
  record->factory = factory;
  mComponents.push_back(std::move(record));
  return mComponents.back().get();
}

bool CComponentRegistry::Matches(const ComponentDescription& have,
                                 const ComponentDescription& looking) {
  if (looking.componentType && looking.componentType != have.componentType) return false;
  if (looking.componentSubType && looking.componentSubType != have.componentSubType) return false;
  if (looking.componentManufacturer && looking.componentManufacturer != have.componentManufacturer)
    return false;
  std::uint32_t mask = looking.componentFlagsMask;
  return (have.componentFlags & mask) == (looking.componentFlags & mask);
}

Component CComponentRegistry::FindNext(Component previous,
                                       const ComponentDescription& looking) const {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  size_t start = 0;
  if (previous) {
    for (; start < mComponents.size() && mComponents[start].get() != previous; ++start) {
    }
    if (start == mComponents.size()) return nullptr;  // not one of ours
    ++start;
  }
  for (size_t i = start; i < mComponents.size(); ++i)
    if (Matches(mComponents[i]->description, looking)) return mComponents[i].get();
  return nullptr;
}

std::int32_t CComponentRegistry::Count(const ComponentDescription& looking) const {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  std::int32_t count = 0;
  for (const auto& c : mComponents) count += Matches(c->description, looking) ? 1 : 0;
  return count;
}

bool CComponentRegistry::Describe(Component component, ComponentDescription* description,
                                  std::string* name) const {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  for (const auto& c : mComponents) {
    if (c.get() != component) continue;
    if (description) *description = c->description;
    if (name) *name = c->name;
    return true;
  }
  return false;
}

ComponentInstance CComponentRegistry::Open(Component component) {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  if (!component || !Describe(component, nullptr, nullptr)) return nullptr;
  std::unique_ptr<CComponentInstance> impl = component->factory();
  if (!impl || impl->Open() != noErr) return nullptr;
  auto* instance = new ComponentInstanceRecord{component, std::move(impl)};
  mInstances.insert(instance);
  return instance;
}

OSErr CComponentRegistry::Close(ComponentInstance instance) {
  std::unique_ptr<ComponentInstanceRecord> doomed;
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    if (!instance || !mInstances.erase(instance)) return invalidComponentID;
    doomed.reset(instance);
  }
  return noErr;  // the instance's object is destroyed outside the lock
}

CComponentInstance* CComponentRegistry::Instance(ComponentInstance instance) const {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  return instance && mInstances.count(instance) ? instance->impl.get() : nullptr;
}

}  // namespace qtml
