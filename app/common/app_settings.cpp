#include "app/common/app_settings.h"

namespace cx {

// The settings store is not in place yet: every value keeps its default.
void readGeneralSettings() {}
void writeGeneralSettings() {}
void readGlobalSettings() {}
void writeGlobalSettings() {}

}  // namespace cx
