/*
 * Keeps one shared settings object; a reset overwrites it, so references stay valid.
 */
#include "engine/analysis/recognition_settings.h"

namespace cx {

namespace {
RecognitionSettings settings;
}

RecognitionSettings& recognitionSettings() { return settings; }
void resetRecognitionSettings() { settings = RecognitionSettings{}; }

}  // namespace cx
