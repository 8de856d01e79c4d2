// Reading and validating an ALE net's member list from a CSV file with the
// columns "Slot Number" and "Address" (others ignored), its delimiter
// guessed from the header line.
//
// Called by the front-end bridge on the GUI thread; plain and re-entrant.
#pragma once

#include <string>

// char_validate38: the 38 characters of the basic ALE address set, as the
// modem checks them.
#include "modem/ale/ale_words.h"

namespace tavrel {

// The file must be a regular file of at most 4 MiB without NUL bytes;
// anything else is refused before it is parsed.
// The slot numbers must run 1, 2, 3 ... with none missing and none given
// twice, since the members are stored by position; empty addresses may
// only end the list.
// Returns 0 when the file is a valid net: out holds the upper-cased
// addresses of the filled slots in slot order joined by ",", result the
// report. Otherwise -1, out untouched and result one line saying what is
// wrong.
int readAndValidateAleNetCsv(const std::string& path, std::string& out, std::string& result);

// The delimiter the reader uses for a file: the first of ",", ";", tab and
// "|" that splits the header line into both wanted columns, else the one
// that splits the first lines into equal numbers of fields, else ",". Only
// the first 20 lines within the first 64 KiB are looked at.
char guess_csv_delimiter(const std::string& path);

}  // namespace tavrel
