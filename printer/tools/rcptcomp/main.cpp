// rcptcomp: compresses an installation file the way the installer expects it.
//   rcptcomp rcptmon.DLL            writes rcptmon.DL_ beside it
//   rcptcomp rcptmon.DLL out.DL_    writes the named file
#include "printer/tools/rcptcomp/compressor.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: rcptcomp <file> [<compressed file>]\n";
        return 2;
    }
    std::filesystem::path source = argv[1];
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << "rcptcomp: cannot read " << source << '\n';
        return 1;
    }
    std::string data((std::istreambuf_iterator<char>(in)), {});
    std::string name = source.filename().string();
    std::filesystem::path target = argc == 3 ? std::filesystem::path(argv[2]) : source.parent_path() / rcpt::compressedName(name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    std::string compressed = rcpt::compressSzdd(data, name.empty() ? '\0' : name.back());
    if (!out.write(compressed.data(), static_cast<std::streamsize>(compressed.size()))) {
        std::cerr << "rcptcomp: cannot write " << target << '\n';
        return 1;
    }
    return 0;
}
