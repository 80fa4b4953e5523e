// The readable source tables of a minidriver library and the resource script made from them.
//
// A source file is a list of statements, one a line; `#` starts a comment. A statement at the
// start of a line opens a record, indented lines below it are the record's fields:
//
//   library mdrva "Endorsement printers"     the library's name and file description
//   version 0x0204                          characterization table format version
//   master 360 360                          master units per inch, x and y
//   translations cp437 cp850                translation tables by name (ids 1 and up), from the
//                                           code page file
//   model "Name"                            a model (string ids 1 and up); fields of the model
//     resolutions 1 2                       structure, and gamma, halftone, ntFlags for the
//     portraitFonts 1-64 83                 model extras table; a list may hold ranges
//   paperSize "Form name"                   a form (string ids 258 and up)
//   resolution, paperSource, pageControl, cursorMove, fontSim   the other structures
//   font "Face"                             device fonts: one for each translation table and
//     device "Name"                         variant, in that order
//     resolution 180 180
//     cell 12 24                            character cell in dots, and its ascent
//     ascent 20
//     translations 1 2
//     variant 1 1 "\x1B!\x00"               width and height multipliers, select command
//     unselect "..."
//
// Numbers are decimal or 0x hexadecimal; commands are quoted with \xNN, \\ and \" escapes.
//
// The code page file holds the translation tables:
//   table cp437 direct 0x80 0xFF            name, direct or paired, first and last character
//     80 81 82 ...                          the codes, in hexadecimal
#pragma once

#include "printer/minidrivers/minidriver.h"

#include <map>
#include <string>
#include <vector>

namespace mdrv {

// A source file that does not parse: the line and what is wrong with it.
struct SourceError : std::runtime_error {
    SourceError(int line, const std::string& message);
};

struct Library {
    std::string name;
    std::string description;
    std::vector<std::string> models;  // string ids 1 and up
    std::vector<std::string> forms;   // string ids 258 and up
    Table table;                      // resource 257/1
    std::vector<ModelExtras> extras;  // resource 257/2
    std::vector<Font> fonts;          // resources 258/1 and up
    std::vector<TransTable> translations;  // resources 259/1 and up
};

// The string id of a user-defined form's size; its text is fixed.
constexpr int kUserFormStringId = 257;
constexpr const char* kUserFormText = "%d x %d";
constexpr int kFirstFormStringId = 258;

std::map<std::string, TransTable> parseCodePages(const std::string& text);
Library parseLibrary(const std::string& text, const std::map<std::string, TransTable>& codePages);

// The resource file names that resourceScript refers to, relative to the script.
std::string tableFileName(int id);
std::string fontFileName(int id);
std::string transTableFileName(int id);

// The resource script of a library: version information (fileVersion as "major.minor"), string
// table and the generated resources by file name.
std::string resourceScript(const Library& library, const std::string& fileVersion);

}  // namespace mdrv
