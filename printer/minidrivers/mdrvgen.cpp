// mdrvgen: makes a minidriver library's resources from its source tables: the characterization
// and model extras tables, the font metrics and translation tables as binary files, and the
// resource script that names them, all in OUTDIR.
//   mdrvgen LIBRARY.txt CODEPAGES.txt VERSION OUTDIR
#include "printer/minidrivers/source.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // The default-constructed second iterator marks the end of the stream, so the string takes the
    // whole file, NUL bytes included.
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::filesystem::path& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    // Flushing here brings a full disk or failed write to light; left to the destructor, the error
    // would be lost.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

void writeFile(const std::filesystem::path& path, const mdrv::Bytes& contents)
{
    writeFile(path, std::string(contents.begin(), contents.end()));
}

}  // namespace

int main(int argc, char** argv)
{
    // Wrong usage exits with 2, a failed run with 1, so a build can tell them apart.
    if (argc != 5) {
        std::cerr << "usage: mdrvgen LIBRARY.txt CODEPAGES.txt VERSION OUTDIR\n";
        return 2;
    }
    const std::filesystem::path source = argv[1];
    try {
        const auto codePages = mdrv::parseCodePages(readFile(argv[2]));
        // Both sources are parsed before the output directory is made, so a source that fails to
        // parse leaves no output behind.
        const mdrv::Library library = mdrv::parseLibrary(readFile(source), codePages);
        const std::filesystem::path out = argv[4];
        std::filesystem::create_directories(out);
        writeFile(out / mdrv::tableFileName(1), mdrv::writeTable(library.table));
        writeFile(out / mdrv::tableFileName(2), mdrv::writeExtras(library.extras));
        // File names count from 1 while the vector counts from 0: fonts[0] goes to
        // fontFileName(1), and the translation tables follow the same rule.
        for (std::size_t i = 0; i < library.fonts.size(); ++i)
            writeFile(out / mdrv::fontFileName(static_cast<int>(i + 1)), mdrv::writeFont(library.fonts[i]));
        for (std::size_t i = 0; i < library.translations.size(); ++i)
            writeFile(out / mdrv::transTableFileName(static_cast<int>(i + 1)), mdrv::writeTransTable(library.translations[i]));
        // The script comes last, so it is written only after the files before it were written
        // without error.
        writeFile(out / (library.name + ".rc"), mdrv::resourceScript(library, argv[3]));
    } catch (const mdrv::SourceError& e) {
        std::cerr << source.string() << ":" << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "mdrvgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
