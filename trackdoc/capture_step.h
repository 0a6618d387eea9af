#pragma once

namespace cx {

// Moves newly captured audio into the current track; runs on the user-
// interface thread whenever the capture event is signalled. 0 on success.
int CXRecordCapturedDataThread();

}  // namespace cx
