#include "ComponentRegistry.h"
#include "compression/StdCompression.h"

namespace qtml {

// The compression and movie export families register themselves here as they are added.
void RegisterBuiltinComponents(CComponentRegistry& registry) {
  RegisterStandardCompression(registry);
}

}  // namespace qtml
