// The help documents the build puts in the data folder, read back with
// poppler's tools: they open as PDF, carry their title, embed their fonts,
// hold the expected headings, and the contents list of the guide gives the
// page on which each section really begins.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// Standard output of a poppler tool run on the PDF (the path quoted for the
// shell); tail follows the path ("-" sends pdftotext's text to the output).
std::string run(const std::string& tool, const std::string& options, const fs::path& pdf,
                const std::string& tail = "") {
    const std::string command = tool + " " + options + " '" + pdf.string() + "' " + tail + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string info(const fs::path& pdf) { return run("pdfinfo", "", pdf); }
std::string text(const fs::path& pdf, const std::string& options = "") { return run("pdftotext", options, pdf, "-"); }

// Whether a line of the text (page breaks count as line ends) is exactly
// the given one.
bool hasLine(const std::string& text, const std::string& wanted) {
    std::string normal = text;
    for (char& c : normal) {
        if (c == '\f') c = '\n';
    }
    std::istringstream lines(normal);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == wanted) return true;
    }
    return false;
}

std::string field(const std::string& text, const std::string& name) {
    std::smatch m;
    return std::regex_search(text, m, std::regex("(^|\n)" + name + ":\\s*([^\n]*)")) ? m[2].str() : std::string();
}

std::string pageText(const fs::path& pdf, int page) {
    return text(pdf, "-f " + std::to_string(page) + " -l " + std::to_string(page));
}

struct Document {
    const char* file;
    const char* title;
    std::vector<std::string> headings;
};

const std::vector<Document>& documents() {
    static const std::vector<Document> list = {
        {"QCX Help.pdf",
         "Quillmark Cantorixon Help",
         {"Quillmark Cantorixon Help", "The main window", "Opening music", "Recording", "The wave view",
          "Creating a score", "The score window", "Listening", "Saving and exporting", "Keyboard shortcuts"}},
        {"QCX QuickGuide.pdf",
         "Quillmark Cantorixon Quick Start Guide",
         {"Quillmark Cantorixon Quick Start Guide", "1. Open a recording", "5. Create the score",
          "6. Save, export and print"}},
    };
    return list;
}

TEST(HelpDocuments, EachIsAPdfWithItsTitleEmbeddedFontsAndItsHeadings) {
    for (const Document& d : documents()) {
        SCOPED_TRACE(d.file);
        const fs::path pdf = test::dataDir() / d.file;
        ASSERT_TRUE(fs::is_regular_file(pdf));

        const std::string meta = info(pdf);
        EXPECT_GE(std::atoi(field(meta, "Pages").c_str()), 1) << meta;
        EXPECT_EQ(field(meta, "Title"), d.title);

        // Every font is embedded, and they are the Liberation faces.
        const std::string fonts = run("pdffonts", "", pdf);
        std::istringstream lines(fonts);
        std::string line;
        int listed = 0;
        while (std::getline(lines, line)) {
            if (line.rfind("Liberation", 0) == 0 || (line.size() > 7 && line[6] == '+')) {
                ++listed;
                EXPECT_NE(line.find("Liberation"), std::string::npos) << line;
                EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
            } else if (!line.empty() && line.rfind("name", 0) != 0 && line.rfind("----", 0) != 0) {
                ADD_FAILURE() << "unexpected font: " << line;
            }
        }
        EXPECT_GE(listed, 1) << fonts;

        const std::string all = text(pdf);
        for (const std::string& heading : d.headings) EXPECT_TRUE(hasLine(all, heading)) << "heading missing: " << heading;
    }
}

TEST(HelpDocuments, TheGuidesContentsListGivesThePageOfEachSection) {
    const fs::path pdf = test::dataDir() / "QCX Help.pdf";
    const int pages = std::atoi(field(info(pdf), "Pages").c_str());
    ASSERT_GE(pages, 2);
    // Lines of the contents: a title, a gap, a page number.
    const std::string first = text(pdf, "-layout -f 1 -l 1");
    const std::regex entry("^\\s*(\\S.*\\S)\\s{3,}(\\d+)\\s*$");
    std::istringstream lines(first);
    std::string line;
    int entries = 0;
    int previous = 1;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, entry)) continue;
        ++entries;
        const std::string title = m[1].str();
        const int page = std::stoi(m[2].str());
        SCOPED_TRACE(title);
        EXPECT_GE(page, previous);
        EXPECT_LE(page, pages);
        previous = page;
        EXPECT_TRUE(hasLine(pageText(pdf, page), title)) << "not on page " << page;
        // The section begins there, not earlier (page 1 names every section
        // in the contents list itself).
        if (page > 2) {
            EXPECT_FALSE(hasLine(pageText(pdf, page - 1), title)) << "already on page " << page - 1;
        }
    }
    EXPECT_GE(entries, 10);
}

}  // namespace
}  // namespace cx
