/*
 * Keeps one shared table of input hooks, handed out by reference.
 */
#include "trackview/view_input_services.h"

namespace cx {

namespace {
WaveViewInputServices services;
}  // namespace

WaveViewInputServices& waveViewInputServices() { return services; }
// Assigns in place, so references taken earlier stay valid.
void resetWaveViewInputServices() { services = WaveViewInputServices{}; }

}  // namespace cx
