#include "ComponentRegistry.h"
#include "compression/StdCompression.h"
#include "export/MovieExportComponent.h"

namespace qtml {

// The compression and movie export families register themselves here as they are added.
void RegisterBuiltinComponents(CComponentRegistry& registry) {
  RegisterStandardCompression(registry);
  RegisterMovieExportComponents(registry);
}

}  // namespace qtml
