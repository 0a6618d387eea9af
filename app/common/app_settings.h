// The application core's two settings sections, "General settings" and
// "Global settings", read at start-up and written at shutdown.
#pragma once

namespace cx {

void readGeneralSettings();
void writeGeneralSettings();
void readGlobalSettings();
void writeGlobalSettings();

}  // namespace cx
