// Hand-built scores and a byte-level builder of score files for the
// score-file tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "score/score_model.h"

namespace cx::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Staff 0 holds only the page structure; staff 1 a clef, key and time
// signature, a quarter C4, a quarter rest, a barline, system break, page
// break, end.
inline const Bytes kMinimalStaff0 = {0x88, 0x90};
inline const Bytes kMinimalStaff1 = {0x09, 0x00, 0x02, 0x23, 0x05, 0x0C, 0x14, 0x00, 0x00,
                                     0x00, 0x0A, 0x55, 0x00, 0x00, 0x80, 0x88, 0x90};

// Puts the one-staff, one-page score into the document.
void loadMinimalScore();
// A larger score: four staves over two pages with every record kind, page
// texts, a chord symbol, a tablature staff and a 31-unit staff name.
void loadLargerScore();

// Every value of the document's model that the score file carries, as bytes,
// so that two states can be compared.
Bytes modelSnapshot();

// Field-by-field builder of score files (including broken ones).
class ScoreFileBuilder {
public:
    Bytes bytes;
    void u8(unsigned v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u24(std::uint32_t v) {
        u16(v & 0xFFFF);
        u8(v >> 16);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void text(const std::string& s) {
        for (char c : s) u8(static_cast<unsigned char>(c));
        u8(0);
    }
    void wide(const std::u16string& s) {
        for (char16_t c : s) u16(c);
        u16(0);
    }
    void header(int version, int staffCount, bool backup = false) {
        text(backup ? "Backup" : "Vavorive");
        text("Quillmark Notaviewer");
        u8(static_cast<unsigned>(version));
        if (backup)
            for (int i = 0; i < 13; ++i) u8(0);
        u16(2100);
        u16(2970);
        u8(30);
        u16(4000);
        u8(static_cast<unsigned>(staffCount));
    }
    void staff(std::uint32_t word, const std::u16string& name, const std::u16string& shortName, const Bytes& stream,
               int version = 5) {
        u24(word);
        if (version >= 3) {
            wide(name);
            wide(shortName);
        } else {
            text(std::string(name.begin(), name.end()));
            text(std::string(shortName.begin(), shortName.end()));
        }
        u32(static_cast<std::uint32_t>(stream.size()));
        raw(stream);
    }
    void markers(const Bytes& m) {
        u32(static_cast<std::uint32_t>(m.size()));
        raw(m);
    }
    // One page: ids, aux values, the page-data count and one record.
    void onePage(std::int32_t id, std::int32_t aux, std::int16_t fileId, const Bytes& pageFile) {
        u32(static_cast<std::uint32_t>(id));
        u32(static_cast<std::uint32_t>(aux));
        u32(1);
        u16(8);
        u16(static_cast<std::uint16_t>(fileId));
        u16(254);
        u32(static_cast<std::uint32_t>(id));
        u32(static_cast<std::uint32_t>(pageFile.size()));
        raw(pageFile);
    }
};

}  // namespace cx::test
