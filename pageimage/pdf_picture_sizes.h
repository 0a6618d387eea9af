// The sizes of the pictures a PDF document declares, read from the
// document's text before it is handed to the PDF library: a picture larger
// than an opening may take is refused at once, since drawing it reads every
// one of its rows. Plain C++: the document's bytes in, a reason out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cx {

// Why the document whose bytes (or first bytes) are `pdf` cannot be drawn
// within `mostBytes` (at four bytes a pixel): a picture it declares, an
// image object or an image written into a page's drawing, is too large.
// Empty when nothing found is too large.
//
// The text is read as a PDF reader reads it: names with their #xx escapes
// decoded, strings and comments skipped, the data of streams not taken for
// syntax, and the drawing of a stream kept uncompressed read for the
// pictures written into it (BI ... ID ... EI, with the short keys /W and /H
// as well as the full ones). A size given by reference ("6 0 R") is the
// number that object holds where the object is written out as plain text.
std::string declaredPdfPictureProblem(std::string_view pdf, std::size_t mostBytes);

}  // namespace cx
