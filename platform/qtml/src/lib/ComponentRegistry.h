#pragma once
// The Component Manager's registry. A component family (standard compression, movie
// export, ...) registers its descriptions with a factory; opening a component makes an
// instance object of the family's own class, which that family's calls find again through
// Instance().

#include "qtml/QTTypes.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

namespace qtml {

class CComponentInstance {
 public:
  virtual ~CComponentInstance() = default;
  // Runs once after construction; a non-zero result closes the instance again.
  virtual OSErr Open() { return noErr; }
};

using ComponentFactory = std::unique_ptr<CComponentInstance> (*)();

}  // namespace qtml

struct ComponentRecord {
  ComponentDescription description;
  std::string name;
  qtml::ComponentFactory factory;
};

struct ComponentInstanceRecord {
  ComponentRecord* component;
  std::unique_ptr<qtml::CComponentInstance> impl;
};

namespace qtml {

class CComponentRegistry {
 public:
  CComponentRegistry() = default;
  CComponentRegistry(const CComponentRegistry&) = delete;
  CComponentRegistry& operator=(const CComponentRegistry&) = delete;

  // The process's registry, with the built-in components registered.
  static CComponentRegistry& Shared();

  // The description's flags mask is ignored; the entry lives as long as the registry.
  Component Register(const ComponentDescription& description, const char* name,
                     ComponentFactory factory);

  // The next registered component after `previous` (null: from the first) that matches:
  // a zero type, subtype or manufacturer matches any, and flags match under the mask.
  Component FindNext(Component previous, const ComponentDescription& looking) const;
  std::int32_t Count(const ComponentDescription& looking) const;
  bool Describe(Component component, ComponentDescription* description, std::string* name) const;

  // Null when the component is unknown, its factory fails or its Open refuses.
  ComponentInstance Open(Component component);
  OSErr Close(ComponentInstance instance);
  // The instance's object, or null for an unknown instance.
  CComponentInstance* Instance(ComponentInstance instance) const;

 private:
  static bool Matches(const ComponentDescription& have, const ComponentDescription& looking);

  mutable std::recursive_mutex m_lock;
  std::deque<std::unique_ptr<ComponentRecord>> m_components;
  std::unordered_set<ComponentInstance> m_instances;
};

// Each component family adds its registration here.
void RegisterBuiltinComponents(CComponentRegistry& registry);

}  // namespace qtml
