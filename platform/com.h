// Component-object layer of the program: initialisation of the process's
// object model, paired with its shutdown. The layer's parts:
//   com_types.h       identifiers and result codes
//   com_unknown.h     counted interfaces, class factories, the task allocator
//   com_stream.h      streams that objects save into and load from
//   com_registrar.h   registration scripts run against the registry store
//   com_server.h      in-process servers loaded by file name, object creation
//   com_dmo*.h        media objects: interfaces, base layer, registration
//   com_property_page.h  property pages
#pragma once

namespace cx {

bool comInitialize();
void comUninitialize();

}  // namespace cx
