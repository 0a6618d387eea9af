/*
 * Finds the symbolic name of a result code by searching a fixed table, and provides a trace
 * function that discards its lines.
 */
#include "playback/m2w_error.h"

#include "platform/com_dmo.h"

namespace cx::M2W {

std::string describeDirectXResult(HRESULT code) {
    struct Name {
        HRESULT code;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_FAIL, "E_FAIL"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {DMUS_E_NOT_INIT, "DMUS_E_NOT_INIT"},
    };
    for (const Name& n : kNames) {
        // Codes must match exactly, so S_FALSE gets its own name although it is a success code
        // like S_OK.
        if (n.code == code) return n.name;
    }
    return {};
}

void trace(std::string_view, int) {}

}  // namespace cx::M2W
