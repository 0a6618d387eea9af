#include "render/colour_tables.h"

namespace cx {

void initColourTables() {}  // drawing is not in place yet

}  // namespace cx
