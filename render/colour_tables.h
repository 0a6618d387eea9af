#pragma once

namespace cx {

// Builds the colour tables, the drawing state and the drawing mutex; called at
// start-up and again after a display or system colour change.
void initColourTables();

}  // namespace cx
