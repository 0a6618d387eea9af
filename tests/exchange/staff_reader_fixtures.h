// Hand-built staff streams for the staff-reader tests: a score model of a
// few staves, text records in either encoding, and a NIFF output that
// records what is written.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/niff_output.h"
#include "score/score_model.h"

namespace cx::test {

using StreamBytes = std::vector<std::uint8_t>;

// Staff 0 .. n-1 from the streams (staff 0 the page texts); every music staff
// an ordinary five-line staff.
inline std::unique_ptr<ScoreModel> makeScore(const std::vector<StreamBytes>& streams, int version = 5) {
    auto m = std::make_unique<ScoreModel>();
    m->scoreFileVersion = version;
    m->staffCount = static_cast<int>(streams.size());
    for (std::size_t s = 0; s < streams.size(); ++s) {
        m->staffStreams.assign(static_cast<int>(s), streams[s]);
        m->staves.staffTabTypes[s] = s == 0 ? 0 : 5;
    }
    m->pageCount = 1;
    return m;
}

// A text record: byte 0, the length field of the version, the header bytes,
// then the text (UTF-16LE from version 3, one byte per character before).
inline StreamBytes textRecord(int subtype, const StreamBytes& header, const std::u16string& text, int version = 5) {
    StreamBytes body = header;
    for (char16_t c : text) {
        body.push_back(static_cast<std::uint8_t>(c & 0xFF));
        if (version >= 3) body.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    StreamBytes r{static_cast<std::uint8_t>((subtype << 3) | 7)};
    r.push_back(static_cast<std::uint8_t>(body.size() & 0xFF));
    if (version >= 3) r.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

inline StreamBytes concat(std::initializer_list<StreamBytes> parts) {
    StreamBytes out;
    for (const StreamBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Records chunks and tags as lines: "beam 0 2", "tag 18 0", "tag 3 tmsl".
class RecordingNiffOutput : public NiffOutput {
public:
    std::vector<std::string> lines;

    void chunk(std::string_view id, std::span<const NiffValue> values) override {
        lines.push_back(format(std::string(id), values));
    }
    void tag(int id, std::span<const NiffValue> values) override {
        if (id == kNiffTagAnchor) {
            std::string name;
            for (const NiffValue& v : values) name.push_back(static_cast<char>(v.value));
            lines.push_back("tag 3 " + name);
            return;
        }
        lines.push_back(format("tag " + std::to_string(id), values));
    }

private:
    static std::string format(std::string head, std::span<const NiffValue> values) {
        std::ostringstream out;
        out << head;
        for (const NiffValue& v : values) out << ' ' << v.value;
        return out.str();
    }
};

// Clef, key, 4/4, a quarter note, a quarter rest, a barline, the breaks.
inline const StreamBytes kMinimalMusicStaff = {0x09, 0x00, 0x02, 0x23, 0x05, 0x0C, 0x14, 0x00, 0x00,
                                               0x00, 0x0A, 0x55, 0x00, 0x00, 0x80, 0x88, 0x90};

// Bar 1 (3/4): an eighth-note triplet, a slur and a tie record, a half note.
// Bar 2: a lyric, a half in voice 0 with a quarter in voice 1 that starts at
// the bar position, a quarter rest in voice 1, a quarter in voice 0; a final
// barline.
inline const StreamBytes kTwoVoiceStaff = concat({
    {0x09, 0x00, 0x1B, 0x05},
    {0x86, 0x20, 0x00, 0x83, 0x0F},
    {0x0C, 0x10, 0x00, 0x00, 0xC0, 0x0E},
    {0x0C, 0x10, 0x00, 0x00, 0x40, 0x10},
    {0x0C, 0x10, 0x00, 0x00, 0x40, 0x12},
    {0x8E, 0x40, 0x00, 0x40, 0x08},
    {0x96, 0x01, 0x00, 0x40, 0x0A},
    {0x0C, 0x18, 0x00, 0x00, 0x00, 0x0E},
    {0x00},
    textRecord(1, {0x00, 0x87}, u"la"),
    {0x0C, 0x18, 0x00, 0x00, 0x00, 0x0E},
    {0x0C, 0x15, 0x00, 0x00, 0x08, 0x0A},
    {0x55, 0x40},
    {0x0C, 0x14, 0x00, 0x00, 0x00, 0x10},
    {0x38, 0x80, 0x88, 0x90},
});

}  // namespace cx::test
