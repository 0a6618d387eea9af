// SIGTERM and SIGINT end the program through its ordinary shutdown.
#pragma once

namespace cx {

// Installs the handlers; the signal sets the quit flag from the event loop.
void installQuitSignalHandlers();

}  // namespace cx
