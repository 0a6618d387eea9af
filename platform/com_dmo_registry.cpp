/*
 * Writes, removes and lists the registrations of media objects. An object's data sits under one
 * key and its membership in a category is a second key, so listing walks the category's subkeys
 * and then opens the object key that each one names. typeBytes and typesFromBytes must stay exact
 * opposites, because DMOEnum reads back what DMORegister wrote.
 */
#include "platform/com_dmo_registry.h"

#include "platform/com_registrar.h"
#include "platform/registry.h"

namespace cx {

namespace {

const std::string kObjects = "DirectShow\\MediaObjects";

std::string objectKey(const Guid& clsid) { return kObjects + "\\" + guidToString(clsid, true); }
std::string categoryEntry(const Guid& category, const Guid& clsid) {
    return kObjects + "\\Categories\\" + guidToString(category, true) + "\\" + guidToString(clsid, true);
}

// Packs 32 bytes per entry, with the subtype 16 bytes after the type: entry 1 has its type at byte
// 32 and its subtype at byte 48.
std::vector<std::uint8_t> typeBytes(const std::vector<DMO_PARTIAL_MEDIATYPE>& types) {
    std::vector<std::uint8_t> bytes(types.size() * 32);
    for (std::size_t i = 0; i < types.size(); ++i) {
        guidToBytes(types[i].type, &bytes[i * 32]);
        guidToBytes(types[i].subtype, &bytes[i * 32 + 16]);
    }
    return bytes;
}

std::vector<DMO_PARTIAL_MEDIATYPE> typesFromBytes(const std::vector<std::uint8_t>& bytes) {
    // Integer division drops an incomplete entry at the end, so 70 bytes give two types, the last
    // 6 are ignored, and no read runs past the data.
    std::vector<DMO_PARTIAL_MEDIATYPE> types(bytes.size() / 32);
    for (std::size_t i = 0; i < types.size(); ++i) {
        types[i].type = guidFromBytes(&bytes[i * 32]);
        types[i].subtype = guidFromBytes(&bytes[i * 32 + 16]);
    }
    return types;
}

}  // namespace

HRESULT DMORegister(const std::string& name, const Guid& clsid, const Guid& category, std::uint32_t flags,
                    const std::vector<DMO_PARTIAL_MEDIATYPE>& inputTypes,
                    const std::vector<DMO_PARTIAL_MEDIATYPE>& outputTypes) {
    RegistryKey classes, object, entry;
    long status = openClassesRoot(classes, true);
    // Each step runs only if the one before succeeded, so the first failing status is the one
    // returned. Steps already done are not undone.
    if (status == kRegistryOk) status = classes.createSubKey(objectKey(clsid), RegistryAccess::ReadWrite, object);
    if (status == kRegistryOk) status = object.writeString("", name);
    if (status == kRegistryOk) {
        const auto in = typeBytes(inputTypes);
        status = object.writeBinary("InputTypes", in.data(), in.size());
    }
    if (status == kRegistryOk) {
        const auto out = typeBytes(outputTypes);
        status = object.writeBinary("OutputTypes", out.data(), out.size());
    }
    if (status == kRegistryOk && flags != 0) status = object.writeDword("Flags", flags);
    // The category entry comes last, so a new object cannot be listed before its name and types
    // are written.
    if (status == kRegistryOk)
        status = classes.createSubKey(categoryEntry(category, clsid), RegistryAccess::ReadWrite, entry);
    return resultFromRegistryError(status);
}

HRESULT DMOUnregister(const Guid& clsid, const Guid& category) {
    RegistryKey classes;
    long status = openClassesRoot(classes, false);
    if (status == kRegistryNotFound) return S_FALSE;
    if (status != kRegistryOk) return resultFromRegistryError(status);
    RegistryKey writable;
    // openClassesRoot opens for reading when it is not asked to create, so the deletes need a
    // second key opened for writing.
    status = classes.openSubKey("", RegistryAccess::ReadWrite, writable);
    if (status != kRegistryOk) return resultFromRegistryError(status);
    // Both deletes run before either result is checked, so a failure on the category entry does
    // not keep the object key from being removed.
    const long a = writable.deleteSubKeyTree(categoryEntry(category, clsid));
    const long b = writable.deleteSubKeyTree(objectKey(clsid));
    for (long s : {a, b}) {
        if (s != kRegistryOk && s != kRegistryNotFound) return resultFromRegistryError(s);
    }
    return a == kRegistryNotFound && b == kRegistryNotFound ? S_FALSE : S_OK;
}

std::vector<DmoRegistration> DMOEnum(const Guid& category) {
    std::vector<DmoRegistration> list;
    RegistryKey classes, members;
    if (openClassesRoot(classes, false) != kRegistryOk) return list;
    if (classes.openSubKey(kObjects + "\\Categories\\" + guidToString(category, true), RegistryAccess::Read,
                           members) != kRegistryOk)
        return list;
    std::vector<std::string> names;
    members.subKeyNames(names);
    for (const std::string& n : names) {
        DmoRegistration r;
        if (!parseGuid(n, r.clsid)) continue;
        RegistryKey object;
        // A category entry can outlive its object key, for example when the object was
        // unregistered under another category; such an entry is skipped.
        if (classes.openSubKey(objectKey(r.clsid), RegistryAccess::Read, object) != kRegistryOk) continue;
        object.readString("", r.name);
        std::vector<std::uint8_t> bytes;
        if (object.readBinary("InputTypes", bytes) == kRegistryOk) r.inputTypes = typesFromBytes(bytes);
        if (object.readBinary("OutputTypes", bytes) == kRegistryOk) r.outputTypes = typesFromBytes(bytes);
        list.push_back(std::move(r));
    }
    return list;
}

}  // namespace cx
