#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace cx::test {

// A PDF document of the given objects, numbered from 1 in order (object 1
// the catalog), with its cross-reference table and trailer.
inline std::string pdfOfObjects(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t at : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        pdf += line;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
}

// A PDF document of the given plain objects, numbered from 1 (object 1 the
// catalog), and of `streamed` objects numbered after them and kept in one
// uncompressed object stream, all found through a cross-reference stream
// (PDF 1.5): the streamed objects appear nowhere in the file as "N 0 obj".
inline std::string pdfOfObjectsWithObjectStream(const std::vector<std::string>& objects,
                                                const std::vector<std::string>& streamed) {
    const std::size_t firstStreamed = objects.size() + 1;
    const std::size_t objectStream = firstStreamed + streamed.size();
    const std::size_t xrefStream = objectStream + 1;
    std::string pdf = "%PDF-1.5\n";
    std::vector<std::size_t> offsets;
    const auto add = [&](std::size_t number, const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    for (std::size_t i = 0; i < objects.size(); ++i) add(i + 1, objects[i]);
    std::string header, bodies;
    for (std::size_t i = 0; i < streamed.size(); ++i) {
        header += std::to_string(firstStreamed + i) + " " + std::to_string(bodies.size()) + " ";
        bodies += streamed[i] + " ";
    }
    add(objectStream, "<< /Type /ObjStm /N " + std::to_string(streamed.size()) + " /First " +
                          std::to_string(header.size()) + " /Length " + std::to_string(header.size() + bodies.size()) +
                          " >>\nstream\n" + header + bodies + "\nendstream");
    const std::size_t xref = pdf.size();
    // Entries of 1 + 4 + 2 bytes, big-endian: type, offset or stream, generation or index.
    std::string entries;
    const auto entry = [&](int type, std::size_t field, std::size_t second) {
        entries += char(type);
        for (int shift = 24; shift >= 0; shift -= 8) entries += char((field >> shift) & 0xFF);
        entries += char((second >> 8) & 0xFF);
        entries += char(second & 0xFF);
    };
    entry(0, 0, 0xFFFF);
    for (std::size_t i = 0; i < objects.size(); ++i) entry(1, offsets[i], 0);
    for (std::size_t i = 0; i < streamed.size(); ++i) entry(2, objectStream, i);
    entry(1, offsets.back(), 0);
    entry(1, xref, 0);
    return pdf + std::to_string(xrefStream) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xrefStream + 1) +
           " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(entries.size()) + " >>\nstream\n" + entries +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace cx::test
