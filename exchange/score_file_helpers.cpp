/*
 * Matches the score's page ids against the shared page store before its index is rewritten, splits
 * integers into bytes by shifting so the host's byte order never matters, and cuts titles out of
 * paths.
 */
#include "exchange/score_file_helpers.h"

#include "common/file_helpers.h"
#include "score/page_store.h"
#include "score/score_model.h"

namespace cx {

namespace {
constexpr std::uint8_t kPageSaved = 4;
}

bool markPagesSavedAndWriteIndex() {
    const ScoreModel& m = scoreModel();
    auto& pages = pageStore().scannedPages;
    // Page numbers start at 1, and the kMaxPages bound also limits the index into pageIds; a page
    // without an entry is passed over.
    for (int p = 1; p <= m.pageCount && p <= kMaxPages; ++p) {
        for (ScannedPage& sp : pages) {
            if (sp.uniqueId == m.pageIds[static_cast<std::size_t>(p)]) {
                sp.status = kPageSaved;
                break;
            }
        }
    }
    return writePageIndex();
}

// Bits above the low 16 are dropped: 0x12345 is written as 23 45.
void writeBE16(std::FILE* file, int value) {
    fileWriteByte(file, (value >> 8) & 0xFF);
    fileWriteByte(file, value & 0xFF);
}

void writeLE16(std::FILE* file, int value) {
    fileWriteByte(file, value & 0xFF);
    fileWriteByte(file, (value >> 8) & 0xFF);
}

void writeBE24(std::FILE* file, int value) {
    fileWriteByte(file, (value >> 16) & 0xFF);
    fileWriteByte(file, (value >> 8) & 0xFF);
    fileWriteByte(file, value & 0xFF);
}

std::u16string getFileTitle(const std::filesystem::path& path) {
    std::u16string name = path.u16string();
    const std::size_t slash = name.rfind(u'/');
    if (slash != std::u16string::npos) name.erase(0, slash + 1);
    // "Sonata.opt" has 10 units, so stop is 5 and indexes 9 down to 5 are searched; the dot at 6
    // leaves "Sonata". In "score.backup" the dot at 5 lies below stop 7, so the name stays whole.
    const std::size_t stop = name.size() > 5 ? name.size() - 5 : 0;
    for (std::size_t i = name.size(); i > stop; --i) {
        if (name[i - 1] == u'.') {
            name.resize(i - 1);
            break;
        }
    }
    return name;
}

double maxDouble(double a, double b) { return a >= b ? a : b; }

int returnTwo() { return 2; }

}  // namespace cx
