// Component-object layer of the program: initialisation of the process's
// object model, paired with its shutdown.
#pragma once

namespace cx {

bool comInitialize();
void comUninitialize();

}  // namespace cx
