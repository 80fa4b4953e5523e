// rcptmdl: makes the installer's model-list data files from a plain text list, and shows what a
// data file holds.
//   rcptmdl scramble LIST.txt rcptmdl1.SYS
//   rcptmdl show rcptmdl1.SYS
#include "printer/monitor/modellist.h"
#include "printer/tools/rcptmdl/scrambler.h"

#include <fstream>
#include <iostream>
#include <iterator>

namespace {

int usage()
{
    std::cerr << "usage: rcptmdl scramble LIST.txt OUTPUT\n       rcptmdl show DATAFILE\n";
    return 2;
}

bool readFile(const char* path, std::string& contents)
{
    // Binary mode keeps line ends and control bytes as they are, which a scrambled file needs.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    contents.assign(std::istreambuf_iterator<char>(in), {});
    // Reaching the end is no failure, and an empty file gives an empty string; only a read error
    // returns false here.
    return !in.bad();
}

int scramble(const char* input, const char* output)
{
    std::string text;
    if (!readFile(input, text)) {
        std::cerr << "rcptmdl: cannot read " << input << "\n";
        return 1;
    }
    std::optional<rcpt::ModelTextError> error;
    // Parsing and scrambling come before the output is opened, because opening it empties an
    // existing file; a faulty list leaves that file as it was.
    std::vector<rcpt::ModelEntry> entries = rcpt::parseModelText(text, error);
    if (error) {
        std::cerr << input << ":" << error->line << ": " << error->message << "\n";
        return 1;
    }
    std::vector<std::uint8_t> body = rcpt::scrambleModelList(entries);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    // Closing flushes the buffer, so a write that fails only at the end still shows in the test
    // below.
    out.close();
    if (!out) {
        std::cerr << "rcptmdl: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}

int show(const char* input)
{
    std::string body;
    if (!readFile(input, body)) {
        std::cerr << "rcptmdl: cannot read " << input << "\n";
        return 1;
    }
    // Filled by UnscrambleModelList on success; the array is then this function's to free.
    ModelRecord* records = nullptr;
    DWORD count = 0;
    if (!UnscrambleModelList(reinterpret_cast<const BYTE*>(body.data()), static_cast<DWORD>(body.size()), &records, &count)) {
        std::cerr << "rcptmdl: " << input << " is not a valid model list\n";
        return 1;
    }
    std::vector<rcpt::ModelEntry> entries;
    // The kind is reduced to a yes or no: modelKindE or not.
    for (DWORD i = 0; i < count; ++i)
        entries.push_back(rcpt::ModelEntry{records[i].kind == modelKindE, records[i].manufacturer, records[i].model});
    // The records must not be read after this; the output is made from the entries alone.
    LocalFree(records);
    std::cout << rcpt::formatModelText(entries);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    // The count includes the program's name, so a missing or surplus argument leads to the usage
    // text and exit code 2.
    if (command == "scramble" && argc == 4)
        return scramble(argv[2], argv[3]);
    if (command == "show" && argc == 3)
        return show(argv[2]);
    return usage();
}
