/*
 * Keeps a list of components that can be opened and a set of the instances now open. Searches
 * follow registration order, and a component found that way is passed to Open, which runs its
 * factory and then the new object's own Open. Only an instance that passes both enters the set,
 * and Instance and Close accept nothing outside it. One mutex guards both collections; it is
 * recursive because Open calls Describe while already holding it.
 */
#include "ComponentRegistry.h"

namespace qtml {

CComponentRegistry& CComponentRegistry::Shared() {
  // The built-in components are registered inside the static's initialiser, so no caller sees a
  // half-filled registry. Registration code must use the registry it is given, since calling
  // Shared() from there would re-enter this initialiser.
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
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  auto record = std::make_unique<ComponentRecord>();
  record->description = description;
  record->description.componentFlagsMask = 0;
  record->name = name ? name : "";
  record->factory = factory;
  // Each record is allocated separately and none is removed, so the returned pointer stays valid
  // as the list grows.
  m_components.push_back(std::move(record));
  return m_components.back().get();
}

bool CComponentRegistry::Matches(const ComponentDescription& have,
                                 const ComponentDescription& looking) {
  if (looking.componentType && looking.componentType != have.componentType) return false;
  if (looking.componentSubType && looking.componentSubType != have.componentSubType) return false;
  if (looking.componentManufacturer && looking.componentManufacturer != have.componentManufacturer)
    return false;
  // Flags outside the mask don't count. With mask 3 and wanted flags 1, a component with flags 5
  // matches (5 & 3 is 1), but one with flags 3 does not.
  std::uint32_t mask = looking.componentFlagsMask;
  return (have.componentFlags & mask) == (looking.componentFlags & mask);
}

Component CComponentRegistry::FindNext(Component previous,
                                       const ComponentDescription& looking) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  size_t start = 0;
  if (previous) {
    for (; start < m_components.size() && m_components[start].get() != previous; ++start) {
    }
    if (start == m_components.size()) return nullptr;  // not one of ours
    // The search resumes just past the previous match, so feeding each result back in visits every
    // match once and ends with null.
    ++start;
  }
  for (size_t i = start; i < m_components.size(); ++i)
    if (Matches(m_components[i]->description, looking)) return m_components[i].get();
  return nullptr;
}

std::int32_t CComponentRegistry::Count(const ComponentDescription& looking) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  std::int32_t count = 0;
  for (const auto& c : m_components) count += Matches(c->description, looking) ? 1 : 0;
  return count;
}

bool CComponentRegistry::Describe(Component component, ComponentDescription* description,
                                  std::string* name) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  for (const auto& c : m_components) {
    if (c.get() != component) continue;
    if (description) *description = c->description;
    if (name) *name = c->name;
    return true;
  }
  return false;
}

ComponentInstance CComponentRegistry::Open(Component component) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Describe with null outputs serves as a membership test, made before the component pointer is
  // dereferenced.
  if (!component || !Describe(component, nullptr, nullptr)) return nullptr;
  std::unique_ptr<CComponentInstance> impl = component->factory();
  // When Open refuses, impl still owns the object and destroys it on return.
  if (!impl || impl->Open() != noErr) return nullptr;
  auto* instance = new ComponentInstanceRecord{component, std::move(impl)};
  m_instances.insert(instance);
  return instance;
}

OSErr CComponentRegistry::Close(ComponentInstance instance) {
  std::unique_ptr<ComponentInstanceRecord> doomed;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The erase count is zero for an instance that is unknown or already closed, so a pointer is
    // deleted only if it was in the set.
    if (!instance || !m_instances.erase(instance)) return invalidComponentID;
    doomed.reset(instance);
  }
  return noErr;  // the instance's object is destroyed outside the lock
}

// The registry keeps ownership of the returned object, and closing the instance leaves this
// pointer dangling.
CComponentInstance* CComponentRegistry::Instance(ComponentInstance instance) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return instance && m_instances.count(instance) ? instance->impl.get() : nullptr;
}

}  // namespace qtml
