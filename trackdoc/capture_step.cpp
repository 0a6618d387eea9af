#include "trackdoc/capture_step.h"

namespace cx {

int CXRecordCapturedDataThread() { return 0; }  // no capture device is driven yet

}  // namespace cx
