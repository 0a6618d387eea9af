// Small services beside the score file: marking the pages saved after a
// write, 16- and 24-bit writers in either byte order, the title of a file
// path, the larger of two doubles and a constant function.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace cx {

// Marks every score page that has a scanned-page entry as saved and rewrites
// the page index; the index write's result.
bool markPagesSavedAndWriteIndex();

void writeBE16(std::FILE* file, int value);
void writeLE16(std::FILE* file, int value);
void writeBE24(std::FILE* file, int value);

// The file-name part of a path without its extension: a '.' among the last
// five characters ends it.
std::u16string getFileTitle(const std::filesystem::path& path);

// a when a >= b, else b (also b when either is not a number).
double maxDouble(double a, double b);
int returnTwo();

}  // namespace cx
