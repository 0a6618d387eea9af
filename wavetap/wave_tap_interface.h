// The capture effect as its hosts see it: the class identifiers of the
// effect and its property page, the custom interface IWaveTap and its
// 8-byte parameter block.
//
// The effect appends every block of 16-bit stereo PCM that passes through it
// to the wave file whose handle the block names (a handle of the process's
// multimedia file table, platform/mmio) and silences the block.
#pragma once

#include <cstdint>

#include "platform/com_unknown.h"

namespace cx {

constexpr Guid CLSID_WaveTap = makeGuid("{29020FE0-3833-4BE2-A7F0-42841D4B45F0}");
constexpr Guid CLSID_WaveTapProp = makeGuid("{D5AB8976-A067-4D86-A934-5D1860E1D271}");

// The parameter block: the value of media parameter 0 and the multimedia
// file handle of the destination wave file. Stored as 8 bytes little-endian.
struct WaveTapParams {
    std::uint32_t value = 0;
    std::uint32_t waveFile = 0;

    static constexpr std::size_t kSize = 8;
    void toBytes(std::uint8_t out[kSize]) const {
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<std::uint8_t>(value >> (8 * i));
            out[4 + i] = static_cast<std::uint8_t>(waveFile >> (8 * i));
        }
    }
    static WaveTapParams fromBytes(const std::uint8_t in[kSize]) {
        WaveTapParams p;
        for (int i = 0; i < 4; ++i) {
            p.value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
            p.waveFile |= static_cast<std::uint32_t>(in[4 + i]) << (8 * i);
        }
        return p;
    }
};

class IWaveTap : public IUnknown {
public:
    static constexpr Guid kIid = makeGuid("{7404C99F-5B2B-42C2-951B-73D09FB66FBA}");
    virtual HRESULT SetAllParameters(const WaveTapParams* params) = 0;
    // Fills the value word; the handle word is left as it is.
    virtual HRESULT GetAllParameters(WaveTapParams* params) = 0;

protected:
    ~IWaveTap() = default;
};

}  // namespace cx
