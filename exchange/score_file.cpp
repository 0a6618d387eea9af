/*
 * Reads and writes score files: a header, the staves with their record streams, the structure
 * markers and, from version 2 on, page tables with embedded page files. Reading parses the whole
 * file into a separate ParsedScoreFile, and readScoreFile swaps that model into the program only
 * after the checks and the save question are done. Writing chooses a version first, converts
 * records for older versions on the way out and relies on the SafeSave commit for the result.
 * parseScoreFile and writeScoreFile must agree on the order and width of each field, as must the
 * two functions for the staff attribute word.
 */
#include "exchange/score_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "common/app_settings.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/save_failure_message.h"
#include "common/string_table.h"
#include "exchange/score_file_helpers.h"
#include "platform/ui_bridge.h"
#include "score/byte_buffer.h"
#include "score/instrument_catalogue.h"
#include "score/page_store.h"
#include "score/score_document.h"
#include "score/score_document_observer.h"
#include "score/score_undo_ring.h"
#include "score/text_encoding.h"

namespace fs = std::filesystem;

namespace cx {

namespace {
constexpr int kNoMemoryToLoad = 10037;
constexpr int kNotOurFile = 10052;
constexpr int kNotStored = 10232;
constexpr int kWarningCaption = 10326;
constexpr int kSaveFirst = 10476;
constexpr int kReadingPages = 11541;
constexpr int kTooManyStaves = 11590;
constexpr const char* kDamagedFile = "This Notaviewer file is damaged and cannot be opened.";

// Longest magic and signature the reader accepts before giving up.
constexpr std::size_t kMagicMaxLength = 8;
constexpr std::size_t kSignatureMaxLength = 255;
// Names longer than the staff name and instrument name capacities are read to
// their end and cut.
constexpr std::size_t kInstrumentNameUnits = 255;
constexpr std::size_t kNarrowNameMaxBytes = 65535;
// Files larger than this are not read.
constexpr std::int64_t kMaxScoreFileBytes = std::int64_t{1} << 30;

// Hundredths of a second from the steady clock. The value has no tie to calendar time; here it
// only varies the filler bytes of a backup.
std::int64_t timeCs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() /
           10;
}

bool isStructureMarker(std::uint8_t b) { return b == kSystemBreak || b == kPageBreak || b == kEndOfScore; }

// Version 3 separates the two name layouts: narrow text closed by a zero byte below it, wide
// strings from it on. parseScoreFile switches at the same version.
void writeName(std::FILE* f, const std::u16string& name, int version) {
    if (version >= 3) {
        fileWriteWideString(f, name);
    } else {
        const std::string narrow = wideToAnsi(name);
        fileWrite(f, narrow.data(), narrow.size());
        fileWriteByte(f, 0);
    }
}

// The limit counts UTF-16 units. It is applied on reading and again on writing, so a longer name
// set in memory is cut in the file too.
std::u16string cutName(std::u16string name) {
    if (name.size() > static_cast<std::size_t>(kStaffNameUnits)) name.resize(kStaffNameUnits);
    return name;
}

// The latest version takes the bytes as they are. For older ones each record is converted in a
// copy, because the stream belongs to the live score. The conversion keeps the record length, so
// the stream size that writeScoreFile has already written stays correct.
void writeStream(std::FILE* f, std::span<const std::uint8_t> stream, int version, int memoryVersion) {
    if (version >= kLatestScoreFileVersion) {
        fileWrite(f, stream.data(), stream.size());
        return;
    }
    std::vector<std::uint8_t> record;
    std::size_t done = 0;
    for (RecordWalker w(stream, memoryVersion); !w.atEnd(); w.next()) {
        record.assign(w.record(), w.record() + w.length());
        downConvertRecord(record.data(), w.length(), version, memoryVersion);
        fileWrite(f, record.data(), record.size());
        done = w.offset() + static_cast<std::size_t>(w.length());
    }
    // A stream that does not end on a record boundary keeps its last bytes.
    if (done < stream.size()) fileWrite(f, stream.data() + done, stream.size() - done);
}

std::u16string fileBaseName(const fs::path& path) {
    std::u16string name = path.filename().u16string();
    // Only a dot among the last four units counts as the start of an extension. "song.sco" has its
    // dot at 4, which is 8 - 4, and is cut there; "Suite.final" has it at 5, before 11 - 4 = 7,
    // and stays whole.
    const std::size_t from = name.size() > 4 ? name.size() - 4 : 0;
    const std::size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot >= from) name.resize(dot);
    return makeFileNameFromText(name);
}

// The whole file, held in one block while it is read; without the memory
// for it the reading ends with the memory message.
bool readWholeFile(const fs::path& path, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& length, bool& tooLarge) {
    tooLarge = false;
    length = 0;
    std::FILE* f = fileOpen(path, kFileRead, true);
    if (!f) return false;
    const std::int64_t size = fileSize(f);
    bool ok = size >= 0;
    // Tested before the memory is requested; a file of exactly the limit still passes. The flag
    // lets the caller tell this failure, which has shown no message, from the others.
    if (ok && size > kMaxScoreFileBytes) {
        tooLarge = true;
        ok = false;
    }
    if (ok) ok = allocOrReportNoMemory(bytes, static_cast<std::size_t>(size), kNoMemoryToLoad, false);
    if (ok) {
        length = static_cast<std::size_t>(size);
        ok = fileRead(f, bytes.get(), length) == 0;
    }
    // Reached by every path after a successful open, which is why the failures above only clear ok
    // and do not return.
    fileClose(f);
    return ok;
}
}  // namespace

// One instance for the whole program, built on first use; sendTargetFileVersion reads the partner
// programs' versions from it.
ScoreFilePartners& scoreFilePartners() {
    static ScoreFilePartners partners;
    return partners;
}

std::uint32_t packStaffAttributeWord(const ScoreModel& m, int staff, int version) {
    const auto s = static_cast<std::size_t>(staff);
    const StaffProperties& p = m.staves;
    int lines = p.staffTabTypes[s];
    // Older versions get a coarser line count: 1 to 3 become 5 below version 4, and each count
    // above 0 becomes 5 below version 3. A count of 4 is thus kept for version 3 and written as 5
    // for version 2; 0 stays 0.
    if (version < 4 && lines >= 1 && lines <= 3) lines = 5;
    if (version < 3 && lines > 0) lines = 5;
    const bool tab = p.staffTabFlags[s] != 0;
    const bool rhythmHidden = tab && !m.gPrintTabRhythm && version >= 3;
    // The fields fill 24 bits: three 5-bit values in bits 0-14, the hidden rhythm in 17, the line
    // count in 18-20 and three flags in 21-23. Masking makes an oversized value lose its high bits
    // before it can spill into the next field. unpackStaffAttributeWord relies on the same
    // positions.
    std::uint32_t w = static_cast<std::uint32_t>(p.staffAttrE[s] & 31) |
                      (static_cast<std::uint32_t>(p.staffAttrD[s] & 31) << 5) |
                      (static_cast<std::uint32_t>(p.staffAttrC[s] & 31) << 10);
    if (rhythmHidden) w |= 1u << 17;
    w |= static_cast<std::uint32_t>(lines & 7) << 18;
    if (p.staffAttrB[s]) w |= 1u << 21;
    if (p.staffAttrA[s]) w |= 1u << 22;
    if (tab) w |= 1u << 23;
    return w;
}

void unpackStaffAttributeWord(ScoreModel& m, int staff, std::uint32_t w) {
    const auto s = static_cast<std::size_t>(staff);
    StaffProperties& p = m.staves;
    p.staffAttrE[s] = static_cast<std::int16_t>(w & 31);
    p.staffAttrD[s] = static_cast<std::int16_t>((w >> 5) & 31);
    p.staffAttrC[s] = static_cast<std::int16_t>((w >> 10) & 31);
    p.staffTabTypes[s] = static_cast<int>((w >> 18) & 7);
    p.staffAttrB[s] = static_cast<std::int16_t>((w >> 21) & 1);
    p.staffAttrA[s] = static_cast<std::int16_t>((w >> 22) & 1);
    p.staffTabFlags[s] = static_cast<std::int16_t>((w >> 23) & 1);
    // The setting belongs to the whole score but is stored with each tablature staff, so the last
    // such staff decides. Other staves must leave it alone, since their bit 17 is never set.
    if (w & (1u << 23)) m.gPrintTabRhythm = (w & (1u << 17)) == 0;
}

// Changes one record in place so that it uses only forms written for version v. The low three bits
// of the first byte select the kind. A record must keep its length here, because its stream's size
// precedes it in the file.
void downConvertRecord(std::uint8_t* r, int length, int v, int memoryVersion) {
    if (v >= kLatestScoreFileVersion || length < 1) return;
    switch (r[0] & 7) {
        case 0:
            if (r[0] == kBarlineCodaGap) r[0] = kBarlineNormal;
            break;
        case 1:
            // The replacement byte also has 1 in its low three bits, so the record remains a clef.
            if (v < 4 && clefType(r) == kClefPercussion) r[0] = 0x09;
            break;
        case 2:
            r[0] &= 0x7F;
            break;
        case 4:
            if (length < 5) break;
            if (v < 4 && chordVoice(r) >= 2) r[4] = static_cast<std::uint8_t>(r[4] & ~0x10);
            r[2] &= 0xE3;
            break;
        case 5:
            if (length < 2) break;
            // The top two bits hold a value from 0 to 3, and 3 is lowered to 2 below version 4:
            // 0xC5 becomes 0x85. The other six bits stay.
            if (v < 4 && (r[1] >> 6) == 3) r[1] = static_cast<std::uint8_t>((r[1] & 0x3F) | 0x80);
            if ((r[0] & 0x08) == 0) r[1] &= 0xC3;
            break;
        case 6:
            if (length < 5) break;
            if (v < 4 && (r[2] >> 6) == 3) r[2] = static_cast<std::uint8_t>((r[2] & 0x3F) | 0x80);
            // The record is voided through its first byte and not taken out, which would shorten
            // the stream.
            if (groupSubtype(r) == kGroupPedal || groupSubtype(r) == kGroupOrnament) r[0] = kGroupVoidByte;
            break;
        default: {
            const int subtype = textSubtype(r);
            if (subtype == 9 || subtype == 10) {
                r[0] = 0x07;
            } else if (subtype == 12) {
                r[0] = 0x07;
                if (length >= 6) {
                    // Byte 5 is dropped: the tail moves down by one and a zero fills the freed
                    // end. In a record of 9 bytes, bytes 6 to 8 move to 5 to 7 and byte 8 becomes
                    // 0. The regions overlap, hence memmove.
                    std::memmove(r + 5, r + 6, static_cast<std::size_t>(length - 6));
                    r[length - 1] = 0;
                }
            }
            break;
        }
    }
    (void)memoryVersion;
}

// Adjusts records of files below version 4 after they are stored in the model. The walker is given
// the file's version because the records still have that layout, and the edits change bits only,
// so its offsets remain valid.
void upConvertStream(std::span<std::uint8_t> stream, int fileVersion) {
    if (fileVersion >= 4) return;
    for (RecordWalker w(stream, fileVersion); !w.atEnd(); w.next()) {
        std::uint8_t* r = stream.data() + w.offset();
        switch (r[0] & 7) {
            case 6:
                // The top two bits are reset to 0 when they hold 2 or 3, so 0x85 becomes 0x05; the
                // values 0 and 1 are kept.
                if (r[2] & 0x80) r[2] &= 0x3F;
                break;
            case 5:
                if (r[1] & 0x80) r[1] &= 0x3F;
                break;
            case 4:
                if (chordVoice(r) >= 2) r[4] = static_cast<std::uint8_t>(r[4] & ~0x18);
                break;
            default: break;
        }
    }
}

int sendTargetFileVersion(int target) {
    const int memory = scoreModel().scoreFileVersion;
    // A score held in the narrow layout is sent in its own version, whatever the partner program
    // can read.
    if (memory < 3) return memory;
    const ScoreFilePartners& p = scoreFilePartners();
    if (target == kSendNotationProgram && p.engraviaMajorVersion >= 3.0)
        return std::min(kLatestScoreFileVersion, static_cast<int>(p.engraviaMajorVersion));
    if (target == kSendGuitarProgram && p.fretlabMajorVersion >= 2.0)
        return std::min(kLatestScoreFileVersion, std::max(3, static_cast<int>(p.fretlabMajorVersion)));
    return kLatestScoreFileVersion;
}

// Quiet writes, keepVersion and a plain save without a requested version keep the version in
// memory. The final test undoes a choice that crosses the border at 3: with version 3 in memory
// and 2 requested, the file is written as 3.
int chooseScoreFileVersion(bool quiet, int sendTarget, bool keepVersion, int requestedVersion) {
    const int memory = scoreModel().scoreFileVersion;
    int v;
    if (quiet || keepVersion || (sendTarget == kSendNone && requestedVersion == 0))
        v = memory;
    else if (sendTarget == kSendNone)
        v = requestedVersion;
    else
        v = sendTargetFileVersion(sendTarget);
    v = std::clamp(v, 1, kLatestScoreFileVersion);
    // Names and text records are narrow below version 3 and wide from 3 on;
    // the records in memory cannot be written in the other layout.
    if ((v < 3) != (memory < 3)) v = memory;
    return v;
}

// Fills out from the bytes in the order writeScoreFile produces them. Several reads may pass
// before failed() is tested, but it is tested before a count or length is used. With a status
// other than Ok, out can be partly filled and must be discarded.
ScoreFileStatus parseScoreFile(std::span<const std::uint8_t> bytes, bool quiet, bool backupForm, ParsedScoreFile& out) {
    ByteReader in(bytes);
    ScoreModel& m = out.model;
    const std::string magic = in.cString(kMagicMaxLength);
    if (in.failed() || magic != (backupForm ? kBackupFileMagic : kScoreFileMagic)) return ScoreFileStatus::WrongMagic;
    // The signature is read past and not compared; only the magic decides whether the file is of
    // this kind.
    in.cString(kSignatureMaxLength);
    const int version = in.u8();
    if (in.failed() || version < 1 || version > kLatestScoreFileVersion) return ScoreFileStatus::Damaged;
    out.fileVersion = version;
    if (backupForm) in.skip(kBackupFillerBytes);
    m.scorePageWidth = m.gPageWidth = in.u16();
    m.scorePageHeight = m.gPageHeight = in.u16();
    m.gStaffHeight = in.u8();
    m.gStaffWidth = in.u16();
    const int staffCount = in.u8();
    if (in.failed()) return ScoreFileStatus::Damaged;
    if (staffCount >= kMaxFileStaves) return ScoreFileStatus::TooManyStaves;

    m.staffStreams.freeAll();
    m.staves.clear();
    m.staffCount = staffCount;
    m.scoreFileVersion = version;
    // Quiet reads and backups keep their records exactly as stored; only an ordinary opening of an
    // older file converts them.
    const bool upConvert = version < 4 && !quiet && !backupForm;
    for (int i = 0; i < staffCount; ++i) {
        unpackStaffAttributeWord(m, i, in.u24());
        std::u16string name;
        if (version >= 3) {
            name = in.wideString(kStaffNameUnits);
            // Read only to move past it. writeScoreFile derives the instrument name from the staff
            // name each time, so nothing is kept.
            in.wideString(kInstrumentNameUnits);
        } else {
            name = ansiToWide(in.cString(kNarrowNameMaxBytes));
            in.cString(kNarrowNameMaxBytes);
        }
        m.staves.staffNames[static_cast<std::size_t>(i)] = cutName(std::move(name));
        const std::uint32_t n = in.u32();
        // The length comes from the file, so it is held against the remaining bytes before take.
        // The stream is checked before it is stored, because upConvertStream and the later passes
        // walk it record by record.
        if (in.failed() || n > in.remaining()) return ScoreFileStatus::Damaged;
        const auto stream = in.take(n);
        if (!isWellFormedStaffStream(stream, version)) return ScoreFileStatus::Damaged;
        if (!m.staffStreams.assign(i, stream)) return ScoreFileStatus::Damaged;
        if (upConvert) upConvertStream(m.staffStreams.bytes(i), version);
    }

    const std::uint32_t markerCount = in.u32();
    if (in.failed() || markerCount > in.remaining()) return ScoreFileStatus::Damaged;
    const auto markers = in.take(markerCount);
    if (markerCount > 0) {
        // Each byte must be a marker by itself, as writeScoreFile stores just the first byte of
        // each break or end record.
        if (!std::all_of(markers.begin(), markers.end(), isStructureMarker) ||
            !isWellFormedStaffStream(markers, version))
            return ScoreFileStatus::Damaged;
    }
    // The slots beyond the real staves get a stream of markers alone, so they show the same
    // systems and pages as the staves. With 3 staves this begins at slot 3. Without markers these
    // slots are emptied.
    for (int i = staffCount; i < kStaffSlots; ++i) {
        if (markerCount == 0) {
            m.staffStreams.free(i);
        } else if (!m.staffStreams.assign(i, markers)) {
            return ScoreFileStatus::Damaged;
        }
    }

    // The file is not asked for the page count: it follows from the streams just stored. This must
    // therefore come before the page tables, which have one entry per page.
    buildPageStartTable(m);
    const int pages = m.pageCount;
    m.pageEntries.fill(ScorePageEntry{});
    // A version 1 file has no page tables, so its pages keep -1 and the default entries.
    m.pageIds.fill(-1);
    m.pageAuxValues.fill(-1);
    out.pageFiles.clear();
    if (version >= 2) {
        // Two 32-bit values per page plus the data count: 3 pages need 3 * 8 + 4 = 28 bytes.
        if (in.remaining() < static_cast<std::size_t>(pages) * 8 + 4) return ScoreFileStatus::Damaged;
        for (int p = 1; p <= pages; ++p) m.pageIds[static_cast<std::size_t>(p)] = in.i32();
        for (int p = 1; p <= pages; ++p) m.pageAuxValues[static_cast<std::size_t>(p)] = in.i32();
        for (int p = 1; p <= pages; ++p) {
            // A page already in the page store under the same id supplies the entry, the first
            // match winning; without one it stays at its default. Embedded page data further down
            // overwrites the entry's fields.
            for (const ScannedPage& sp : pageStore().scannedPages) {
                if (sp.uniqueId == m.pageIds[static_cast<std::size_t>(p)]) {
                    m.pageEntries[static_cast<std::size_t>(p)] = {sp.storeId, sp.value, sp.uniqueId};
                    break;
                }
            }
        }
        const std::int32_t dataCount = in.i32();
        if (in.failed()) return ScoreFileStatus::Damaged;
        // The count only tells whether page data follows. The number of blocks read is the page
        // count found from the streams.
        if (dataCount > 0) {
            for (int p = 1; p <= pages; ++p) {
                int header = static_cast<std::int16_t>(in.u16());
                if (header < 0) header = 0;
                ScorePageEntry& e = m.pageEntries[static_cast<std::size_t>(p)];
                e.fileId = static_cast<std::int16_t>(in.u16());
                e.resolution = static_cast<std::int16_t>(in.u16());
                e.key = in.i32();
                // The header length covers the fields just read, 2 + 2 + 4 = 8 bytes. A longer
                // header is accepted and its excess skipped: 12 skips 4. A shorter or negative one
                // still has these 8 bytes read.
                if (header > 8 && !in.skip(static_cast<std::size_t>(header - 8))) return ScoreFileStatus::Damaged;
                const std::int32_t d = in.i32();
                if (in.failed() || d < 0 || static_cast<std::uint32_t>(d) > in.remaining())
                    return ScoreFileStatus::Damaged;
                if (d > 0) {
                    // Copied out, so the page data no longer depends on the file's bytes; a page
                    // with length 0 gets no entry.
                    const auto data = in.take(static_cast<std::size_t>(d));
                    out.pageFiles.push_back({e.fileId, std::vector<std::uint8_t>(data.begin(), data.end())});
                }
            }
        }
    }
    if (in.failed()) return ScoreFileStatus::Damaged;
    return ScoreFileStatus::Ok;
}

namespace {
// The text of a score file that cannot be opened: what is wrong, and the file.
std::string cannotOpenText(const std::string& reason, const fs::path& path) { return reason + "\n\n" + path.string(); }

// Reads and checks the whole file without touching the score; false (after a
// message that names the file and what is wrong with it) when it cannot be
// opened as a score.
bool loadScoreFile(const fs::path& path, bool quiet, bool backupForm, ParsedScoreFile& parsed) {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t length = 0;
    bool tooLarge = false;
    if (!readWholeFile(path, bytes, length, tooLarge)) {
        // A file that does not open was named by fileOpen's own message.
        if (tooLarge) showInfoText(cannotOpenText(loadResString(kNoMemoryToLoad), path));
        return false;
    }
    // Emptied first, because readScoreFile may load twice into the same object. The rhythm setting
    // is taken over from the current score, since a file without tablature staves does not carry
    // it.
    parsed = ParsedScoreFile{};
    parsed.model.gPrintTabRhythm = scoreModel().gPrintTabRhythm;
    switch (parseScoreFile({bytes.get(), length}, quiet, backupForm, parsed)) {
        case ScoreFileStatus::Ok: return true;
        case ScoreFileStatus::TooManyStaves: showInfoText(cannotOpenText(loadResString(kTooManyStaves), path)); break;
        case ScoreFileStatus::WrongMagic: showInfoText(cannotOpenText(loadResString(kNotOurFile), path)); break;
        case ScoreFileStatus::Damaged: showInfoText(cannotOpenText(kDamagedFile, path)); break;
    }
    return false;
}
}  // namespace

bool readScoreFile(const fs::path& path, bool quiet, bool backupForm) {
    ScoreDocumentState& doc = scoreDocument();
    if (!quiet && doc.gPageReadingActive) {
        showInfoMessage(kReadingPages);
        return false;
    }
    // The file is read and checked first: a file that cannot be opened
    // leaves the score as it is and asks nothing about it.
    ParsedScoreFile parsed;
    if (!loadScoreFile(path, quiet, backupForm, parsed)) return false;
    if (!quiet && !doc.scoreSaved) {
        const int answer =
            uiBridge().messageBox(MessageKind::SaveQuestion, loadResString(kWarningCaption), loadResString(kSaveFirst));
        if (answer == kAnswerYes) {
            // A save that failed or was cancelled keeps the score.
            if (!saveScoreOnRequest()) return false;
            // The save may have written the very file being opened.
            if (!loadScoreFile(path, quiet, backupForm, parsed)) return false;
        } else if (answer != kAnswerNo) {
            return false;
        }
    }

    ScoreModel& m = parsed.model;
    if (quiet) {
        // A quiet read stays on the current page as far as the new score reaches: page 7 becomes 4
        // in a score of 4 pages, and 0 in one without pages.
        m.currentPage = std::clamp(scoreModel().currentPage, m.pageCount > 0 ? 1 : 0, m.pageCount);
    } else {
        m.currentPage = m.pageCount > 0 ? 1 : 0;
        // Files from version 3 on share the wide layout and count as the latest version in memory.
        // Versions 1 and 2 keep their number, which makes chooseScoreFileVersion stay with the
        // narrow layout.
        if (parsed.fileVersion >= 3) m.scoreFileVersion = kLatestScoreFileVersion;
    }
    // From here on m holds the former score, so the new one has to be reached through
    // scoreModel(). The page files in parsed still belong to the new score.
    std::swap(scoreModel(), m);
    doc.scoreFileJustRead = true;

    // The embedded page files go back into the page store.
    for (const EmbeddedPageFile& page : parsed.pageFiles) {
        std::error_code ec;
        fs::create_directories(pageFolderPath(page.fileId, true), ec);
        SafeSave save(pageFilePath(page.fileId, true), SafeSave::Links::Replaced);
        // The score is already replaced at this point, so a page file that cannot be written is
        // passed over and the read still succeeds.
        if (!save.isOpen()) continue;
        fileWrite(save.file(), page.bytes.data(), page.bytes.size());
        save.commit();
    }

    // A quiet read ends with the model and its page files; title, path, undo history and saved
    // flag stay as they were.
    if (!quiet) {
        const std::u16string title = getFileTitle(path);
        doc.gDocumentTitle = title;
        doc.exportDefaultNames.fill(title);
        resetScoreViewState();
        if (!backupForm) {
            scoreDocumentObservers().notify(&ScoreDocumentObserver::fileUsed, path);
            doc.scoreDocumentPath = path;
            // Opening the path last saved to brings back the origin that writeScoreFile noted with
            // it; another path counts as typed input.
            doc.origin = path == doc.savedOriginPath ? doc.savedOrigin : ScoreOrigin::TypedInput;
        }
        doc.scoreFileBaseName = fileBaseName(path);
        // The Save As dialog offers the score file's own type again, and Save
        // writes the current version: a type chosen for an export before
        // (in this run or stored from an earlier one) never decides them.
        appSettings().saveFilter = 1;
        doc.saveVersion = 0;
        // The steps of the score that was there before cannot be undone into this one.
        clearUndoHistory();
        setScoreSaved(true);
        pageStore().pageModified = false;
        loadPageStaffLayout();
        updateScoreCommandStates();
        uiBridge().requestRepaint(RepaintTarget::ScoreView);
    }
    return true;
}

bool writeScoreFile(const fs::path& path, bool quiet, int sendTarget, bool backupForm, bool keepVersion,
                    int requestedVersion) {
    const ScoreModel& m = scoreModel();
    // Fixed before the first byte, since the names, attribute words, streams and page tables all
    // depend on it.
    const int v = chooseScoreFileVersion(quiet, sendTarget, keepVersion, requestedVersion);
    // The backup form is the program's own file (the score's backup, its
    // undo snapshots): a link in its place gives way to the new file. A
    // score the user saves through a link of theirs is written where it leads.
    SafeSave save(path, backupForm ? SafeSave::Links::Replaced : SafeSave::Links::Followed);
    if (!save.isOpen()) {
        showCannotSaveFile(path);
        return false;
    }
    // The results of the single writes below are not tested; the commit at the end is what
    // decides.
    std::FILE* f = save.file();
    const std::string_view magic = backupForm ? kBackupFileMagic : kScoreFileMagic;
    fileWrite(f, magic.data(), magic.size());
    fileWriteByte(f, 0);
    fileWrite(f, kScoreFileSignature, sizeof(kScoreFileSignature));
    fileWriteByte(f, v);
    if (backupForm) {
        // Byte i is i times the clock value, cut to 8 bits, so the first is 0. The parser skips
        // these bytes unread.
        for (int i = 0; i < kBackupFillerBytes; ++i) fileWriteByte(f, static_cast<int>((i * timeCs()) & 0xFF));
    }
    fileWriteInt16(f, static_cast<std::uint16_t>(m.scorePageWidth));
    fileWriteInt16(f, static_cast<std::uint16_t>(m.scorePageHeight));
    fileWriteByte(f, m.gStaffHeight);
    fileWriteInt16(f, static_cast<std::uint16_t>(m.gStaffWidth));
    // Limited to the number of slots, so that the count in the file and the loop below agree.
    const int staffCount = std::clamp(m.staffCount, 0, kStaffSlots);
    fileWriteByte(f, staffCount);

    for (int i = 0; i < staffCount; ++i) {
        const std::uint32_t word = packStaffAttributeWord(m, i, v);
        fileWriteByte(f, static_cast<int>(word & 0xFF));
        fileWriteByte(f, static_cast<int>((word >> 8) & 0xFF));
        fileWriteByte(f, static_cast<int>((word >> 16) & 0xFF));
        const std::u16string name = cutName(m.staves.staffNames[static_cast<std::size_t>(i)]);
        writeName(f, name, v);
        writeName(f, abbreviateInstrumentName(name), v);
        const auto stream = m.stream(i);
        fileWriteInt32(f, static_cast<std::uint32_t>(stream.size()));
        writeStream(f, stream, v, m.scoreFileVersion);
    }

    std::vector<std::uint8_t> markers;
    // Slot 1 carries the breaks in a score of one staff too, because parseScoreFile fills the
    // slots after the last staff with markers.
    for (RecordWalker w(m.stream(1), m.scoreFileVersion); !w.atEnd(); w.next()) {
        if (isStructureMarker(*w.record())) markers.push_back(*w.record());
    }
    fileWriteInt32(f, static_cast<std::uint32_t>(markers.size()));
    fileWrite(f, markers.data(), markers.size());

    if (v >= 2) {
        // The limit keeps p within the page tables. All ids come first and then all the second
        // values, in the parser's order.
        const int pages = std::clamp(m.pageCount, 0, kMaxPages);
        for (int p = 1; p <= pages; ++p) fileWriteInt32(f, static_cast<std::uint32_t>(m.pageIds[static_cast<std::size_t>(p)]));
        for (int p = 1; p <= pages; ++p)
            fileWriteInt32(f, static_cast<std::uint32_t>(m.pageAuxValues[static_cast<std::size_t>(p)]));
        // Serves as the data count, so a score without pages writes 0 and the parser expects no
        // page blocks.
        fileWriteInt32(f, static_cast<std::uint32_t>(pages));
        for (int p = 1; p <= pages; ++p) {
            const ScorePageEntry& e = m.pageEntries[static_cast<std::size_t>(p)];
            fileWriteInt16(f, 8);
            fileWriteInt16(f, static_cast<std::uint16_t>(e.fileId));
            fileWriteInt16(f, static_cast<std::uint16_t>(e.resolution));
            fileWriteInt32(f, static_cast<std::uint32_t>(e.key));
            const auto page = readSmallFile(pageFilePath(e.fileId, true), static_cast<std::size_t>(kMaxScoreFileBytes));
            if (page) {
                fileWriteInt32(f, static_cast<std::uint32_t>(page->size()));
                fileWrite(f, page->data(), page->size());
            } else {
                // Stands in for a page file that could not be read: a length of 12 and then three
                // 32-bit values, 3 * 4 bytes, so the parser still finds a complete block for this
                // page.
                fileWriteInt32(f, 12);
                fileWriteInt32(f, 256);
                fileWriteInt32(f, 0);
                fileWriteInt32(f, 0);
            }
        }
    }

    if (!save.commit()) {
        // A quiet write reports this failure by its return value alone.
        if (!quiet) showErrorText(loadResString(kNotStored));
        return false;
    }
    if (quiet) return true;
    // Only a save marks the score saved; a send leaves the flag alone.
    if (sendTarget == kSendNone) {
        ScoreDocumentState& doc = scoreDocument();
        scoreDocumentObservers().notify(&ScoreDocumentObserver::fileUsed, path);
        doc.scoreDocumentPath = path;
        // Path and origin are noted as a pair for readScoreFile, which compares the path when a
        // score is opened.
        doc.savedOriginPath = path;
        doc.savedOrigin = doc.origin;
        doc.gDocumentTitle = getFileTitle(path);
        setScoreSaved(true);
        pageStore().pageModified = false;
    }
    // Runs after a send as well as after a save, but not after a quiet write.
    markPagesSavedAndWriteIndex();
    return true;
}

}  // namespace cx
