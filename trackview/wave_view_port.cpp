#include "trackview/wave_view_port.h"

namespace cx {

namespace {
WaveViewPort* registered = nullptr;
}  // namespace

WaveViewPort* waveViewPort() { return registered; }
void setWaveViewPort(WaveViewPort* port) { registered = port; }

}  // namespace cx
