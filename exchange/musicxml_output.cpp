// The output core of the MusicXML writer: element lines, escaped text,
// optional sections and the output file.
#include <cctype>
#include <cstdio>

#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/save_failure_message.h"
#include "common/string_table.h"
#include "exchange/musicxml_writer.h"
#include "exchange/niff_writer_error.h"
#include "score/score_model.h"

namespace cx {

namespace {
// The grand staff merge splits the captured parts into lines again, so each element line must end
// the same way.
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kSafePunctuation = " !$%^*()-=_+[]{};'#:@~,./?";

// The range test guards the cast to char. Printable characters missing from the list, such as the
// backslash, are still written, but as references.
bool passesUnchanged(char32_t c) {
    if (c < 32 || c > 127) return false;
    if (kSafePunctuation.find(static_cast<char>(c)) != std::string_view::npos) return true;
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Code points that XML 1.0 does not allow in a document, not even as a
// character reference.
bool allowedInXml(char32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}
}  // namespace

MusicXmlExportState& musicXmlExportState() {
    static MusicXmlExportState state;
    return state;
}

void resetMusicXmlExportState() { musicXmlExportState() = MusicXmlExportState{}; }

// ---------------------------------------------------------------------------
// Escaping.

std::string escapeXmlChar(char32_t c) {
    switch (c) {
        case U'"': return "&quot;";
        case U'&': return "&amp;";
        case U'<': return "&lt;";
        case U'>': return "&gt;";
        default: break;
    }
    // The longest reference to a real code point, "&#x10ffff;", has 10 characters and fits the
    // buffer. Shorter values are padded to four digits, so U+00E9 gives "&#x00e9;".
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "&#x%04x;", static_cast<unsigned>(c));
    return buffer;
}

// Returns the escaped length plus one; a null dest only counts. "A&" counts 1 + 5 and returns 7.
// Characters that XML forbids, including half a surrogate pair, are left out and not counted.
int escapeText(std::string* dest, std::u16string_view text) {
    int produced = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A surrogate pair is one character and gets one reference.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // For the pair D834 DD1E this is 0x10000 + 0xD000 + 0x11E = 0x1D11E.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (!allowedInXml(c)) continue;
        if (passesUnchanged(c)) {
            ++produced;
            if (dest) dest->push_back(static_cast<char>(c));
            continue;
        }
        const std::string entity = escapeXmlChar(c);
        produced += static_cast<int>(entity.size());
        if (dest) dest->append(entity);
    }
    return produced + 1;
}

std::string escapedCopy(std::u16string_view text) {
    std::string copy;
    // The first pass only measures, so the second fills the string without growing it.
    copy.reserve(static_cast<std::size_t>(escapeText(nullptr, text)));
    escapeText(&copy, text);
    return copy;
}

// ---------------------------------------------------------------------------
// Sections.

void CXMLOptionalSection::Open(MusicXmlWriter& writer) {
    // Opens the enclosing sections first, outermost before innermost, so the tags nest properly
    // even when nothing has been written in the outer ones yet.
    if (parent && !parent->isOpen) parent->Open(writer);
    writer.openElement(name);
    isOpen = 1;
}

void CXMLOptionalSection::Close(MusicXmlWriter& writer) {
    writer.closeElement(name);
    isOpen = 0;
}

// Only links the section in; no tag is written until requireSection. The writer keeps a plain
// pointer, so the section must live until leaveSection. Entering the current section again must do
// nothing, or it would become its own parent and Open would never stop calling itself.
void MusicXmlWriter::enterSection(CXMLOptionalSection& section) {
    if (&section == currentSection) return;
    section.parent = currentSection;
    currentSection = &section;
}

// To be called before content is written into a section. A section that never gets content then
// leaves no tags in the file.
void MusicXmlWriter::requireSection() {
    throwWriterErrorUnless(currentSection != nullptr);
    currentSection->OpenIfClosed(*this);
}

// Goes back to the section that was current at the matching enterSection, so sections must be left
// in the reverse order. Leaving with none current is an error.
void MusicXmlWriter::leaveSection() {
    throwWriterErrorUnless(currentSection != nullptr);
    CXMLOptionalSection* parent = currentSection->parent;
    currentSection->CloseIfOpen(*this);
    currentSection = parent;
}

// ---------------------------------------------------------------------------
// The file.

MusicXmlWriter::MusicXmlWriter(const ScoreModel& model) : model_(&model) {
    for (TupletRecord& t : tupletDefinition) {
        t.ratio = FileExporting::CTimeSig(4, 4, 0);
        t.span = CBeatCounter();
    }
}

// A writer destroyed before closeOutputFile gives up its SafeSave uncommitted, and an earlier file
// at the path stays as it was.
MusicXmlWriter::~MusicXmlWriter() = default;

bool MusicXmlWriter::openOutputFile(const std::filesystem::path& path) {
    save_ = std::make_unique<SafeSave>(path);
    if (!save_->isOpen()) {
        save_.reset();
        showCannotSaveFile(path);
        return false;
    }
    // Borrowed from save_, which owns the file, so out_ must not be used once save_ is gone.
    out_ = save_->file();
    return true;
}

bool MusicXmlWriter::closeOutputFile() {
    if (!save_) return false;
    // Cleared before the commit, so no later put can reach a file that is being finished.
    out_ = nullptr;
    const bool ok = save_->commit();
    save_.reset();
    return ok;
}

// ---------------------------------------------------------------------------
// Element lines.

void MusicXmlWriter::put(std::string_view text) {
    // A capture takes priority over the file. With neither set the text is dropped.
    if (capture_) capture_->append(text);
    else if (out_ && !text.empty()) std::fwrite(text.data(), 1, text.size(), out_);
}

void MusicXmlWriter::writeIndent() {
    for (int i = 0; i < depth; ++i) put("\t");
}

void MusicXmlWriter::writeRawText(std::string_view text, std::string_view tail) {
    put(text);
    put(tail);
}

// Adds no slash of its own; for an element that closes itself the slash must be part of text.
void MusicXmlWriter::writeEmptyElement(std::string_view text, std::string_view tail) {
    writeIndent();
    put("<");
    put(text);
    put(">");
    put(tail);
}

// The name carries both element and attribute: "score-part id", value 3 and prefix "P" give
// <score-part id="P3">. Nothing is escaped here, so the value must already be fit for an
// attribute.
void MusicXmlWriter::writeElementWithAttribute(std::string_view name, std::string_view value, std::string_view prefix,
                                               std::string_view rest, std::string_view tail) {
    writeIndent();
    put("<");
    put(name);
    put("=\"");
    put(prefix);
    put(value);
    put("\"");
    put(rest);
    put(">");
    put(tail);
}

void MusicXmlWriter::writeElementWithId(std::string_view name, int value, std::string_view prefix,
                                        std::string_view rest, std::string_view tail) {
    writeElementWithAttribute(name, std::to_string(value), prefix, rest, tail);
}

void MusicXmlWriter::openElement(std::string_view name) {
    writeIndent();
    put("<");
    put(name);
    put(">");
    put(kLineEnd);
    // Raised after the tag is written, so the tag stands at the outer level and its children one
    // tab deeper.
    ++depth;
}

void MusicXmlWriter::openElementWithAttribute(std::string_view name, std::string_view value, std::string_view prefix,
                                              std::string_view rest) {
    writeElementWithAttribute(name, value, prefix, rest, kLineEnd);
    ++depth;
}

void MusicXmlWriter::openElementWithId(std::string_view name, int value, std::string_view prefix,
                                       std::string_view rest) {
    writeElementWithId(name, value, prefix, rest, kLineEnd);
    ++depth;
}

// Lowers the depth first, which lines the end tag up with its start tag. The name must be the bare
// element name, "score-part" and not "score-part id"; nothing checks that it matches.
void MusicXmlWriter::closeElement(std::string_view name) {
    if (depth > 0) --depth;
    writeEndTag(name, false);
}

void MusicXmlWriter::writeEndTag(std::string_view name, bool noIndent) {
    if (!noIndent) writeIndent();
    put("</");
    put(name);
    put(">");
    put(kLineEnd);
}

void MusicXmlWriter::writeTextElement(std::string_view name, std::u16string_view text, std::string_view closeName) {
    // The escaped copy is a temporary that lasts until this call returns, long enough for the view
    // passed on.
    writeTextElement(name, std::string_view(escapedCopy(text)), closeName);
}

// Writes the text as it is, so it must need no escaping. closeName is for a name that carries
// attributes, which an end tag must not repeat.
void MusicXmlWriter::writeTextElement(std::string_view name, std::string_view asciiText, std::string_view closeName) {
    writeIndent();
    put("<");
    put(name);
    put(">");
    put(asciiText);
    put("</");
    put(closeName.empty() ? name : closeName);
    put(">");
    put(kLineEnd);
}

// Takes a single UTF-16 unit. Half of a surrogate pair would be dropped by escapeText and leave
// the element empty.
void MusicXmlWriter::writeCharElement(std::string_view name, char16_t c, std::string_view closeName) {
    writeTextElement(name, std::u16string_view(&c, 1), closeName);
}

void MusicXmlWriter::writeIntElement(std::string_view name, int value, std::string_view closeName) {
    writeTextElement(name, std::string_view(std::to_string(value)), closeName);
}

}  // namespace cx
