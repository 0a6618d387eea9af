// Registration of media objects by category in the classes root of the
// registry store, so that hosts can list the objects of a category and the
// media types they take and give:
//   DirectShow\MediaObjects\{clsid}                   name, InputTypes, OutputTypes
//   DirectShow\MediaObjects\Categories\{category}\{clsid}
// A type list is stored as pairs of 16-byte identifiers (major type, subtype).
#pragma once

#include <string>
#include <vector>

#include "platform/com_types.h"

namespace cx {

struct DMO_PARTIAL_MEDIATYPE {
    Guid type;
    Guid subtype;
};

HRESULT DMORegister(const std::string& name, const Guid& clsid, const Guid& category, std::uint32_t flags,
                    const std::vector<DMO_PARTIAL_MEDIATYPE>& inputTypes,
                    const std::vector<DMO_PARTIAL_MEDIATYPE>& outputTypes);
HRESULT DMOUnregister(const Guid& clsid, const Guid& category);

struct DmoRegistration {
    Guid clsid;
    std::string name;  // UTF-8
    std::vector<DMO_PARTIAL_MEDIATYPE> inputTypes;
    std::vector<DMO_PARTIAL_MEDIATYPE> outputTypes;
};
// The objects registered in a category.
std::vector<DmoRegistration> DMOEnum(const Guid& category);

}  // namespace cx
