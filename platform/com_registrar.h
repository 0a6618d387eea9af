// Registration scripts: the registry entries of a self-registering server
// written as a small text, run against the registry store to register the
// server or to remove its entries again.
//
//   HKCR
//   {
//       Some.Name = s 'Default text'
//       {
//           CLSID = s '{...}'
//       }
//       NoRemove CLSID
//       {
//           ForceRemove {...} = s 'Class name'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Both'
//               }
//           }
//       }
//   }
//
// A key may carry a default value ("= s 'text'" or "= d 'number'") and named
// values ("val Name = s 'text'"). Registering creates every key and writes its
// values; a ForceRemove key is first deleted with everything below it, so it
// is written fresh. Removing deletes every key with everything below it,
// except NoRemove keys, which stay while the keys inside them are removed.
// Placeholders such as %MODULE% are replaced in the values after the script
// has been read, so a replacement text can hold any character.
//
// HKCR is the classes root of the per-user store: SOFTWARE\Classes.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/com_types.h"
#include "platform/registry.h"

namespace cx {

constexpr std::string_view kClassesRootPath = "SOFTWARE\\Classes";

// Opens (creating it when asked) the classes root of the store.
long openClassesRoot(RegistryKey& key, bool create);

enum class RegistrarMode { Register, Unregister };

// Runs the script. S_OK when every entry was applied; an error result for a
// malformed script (E_INVALIDARG) or a store that refused a change (the
// store's code as a result), in which case the entries applied before stay.
HRESULT runRegistryScript(std::string_view script, RegistrarMode mode,
                          const std::map<std::string, std::string>& replacements);

}  // namespace cx
