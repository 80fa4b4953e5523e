#include "tests/printer/pereader.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

PeImage::PeImage(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path.string());
    data_.assign(std::istreambuf_iterator<char>(in), {});
    if (u16(0) != 0x5A4D)
        throw std::runtime_error("no MZ header");
    const std::size_t pe = u32(0x3C);
    if (u32(pe) != 0x00004550)
        throw std::runtime_error("no PE signature");
    machine_ = u16(pe + 4);
    const int sectionCount = u16(pe + 6);
    const std::size_t optional = pe + 24;
    characteristics_ = u16(pe + 22);
    optionalMagic_ = u16(optional);
    if (!isPe32())
        throw std::runtime_error("not a 32-bit image");
    const std::size_t directories = optional + 96;
    const std::uint32_t directoryCount = u32(optional + 92);
    for (std::size_t s = optional + static_cast<std::size_t>(u16(pe + 20)), i = 0; i < static_cast<std::size_t>(sectionCount); ++i, s += 40)
        sections_.push_back({u32(s + 12), u32(s + 16), u32(s + 20)});
    if (directoryCount > 0)
        exportRva_ = u32(directories);
    if (directoryCount > 2 && u32(directories + 16) != 0) {
        const std::size_t root = offsetOf(u32(directories + 16));
        readResources(root, root, 0, 0, 0);
    }
}

int PeImage::u8(std::size_t at) const
{
    if (at >= data_.size())
        throw std::runtime_error("read past the end of the image");
    return data_[at];
}

int PeImage::u16(std::size_t at) const { return u8(at) | (u8(at + 1) << 8); }

std::uint32_t PeImage::u32(std::size_t at) const
{
    return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
}

std::size_t PeImage::offsetOf(std::uint32_t rva) const
{
    for (const Section& s : sections_)
        if (rva >= s.rva && rva < s.rva + s.size)
            return s.offset + (rva - s.rva);
    throw std::runtime_error("address outside every section");
}

// Three levels: type, id, language. Entries with the high bit of their offset set are
// subdirectories; the others point at data entries (RVA and size).
void PeImage::readResources(std::size_t root, std::size_t directory, int level, int type, int id)
{
    const int named = u16(directory + 12);
    const int ids = u16(directory + 14);
    for (int i = named; i < named + ids; ++i) {
        const std::size_t entry = directory + 16 + static_cast<std::size_t>(i) * 8;
        const int key = static_cast<int>(u32(entry) & 0xFFFF);
        const std::uint32_t target = u32(entry + 4);
        if (target & 0x80000000u) {
            readResources(root, root + (target & 0x7FFFFFFFu), level + 1, level == 0 ? key : type, level == 1 ? key : id);
        } else if (level == 2 && !resources_.contains({type, id})) {
            const std::size_t dataEntry = root + target;
            const std::size_t offset = offsetOf(u32(dataEntry));
            const std::uint32_t size = u32(dataEntry + 4);
            u8(offset + size - 1);
            resources_[{type, id}].assign(data_.begin() + static_cast<std::ptrdiff_t>(offset),
                                          data_.begin() + static_cast<std::ptrdiff_t>(offset + size));
        }
    }
}

std::vector<std::string> PeImage::exportNames() const
{
    std::vector<std::string> names;
    if (exportRva_ == 0)
        return names;
    const std::size_t dir = offsetOf(exportRva_);
    const std::size_t nameTable = offsetOf(u32(dir + 32));
    for (std::uint32_t i = 0; i < u32(dir + 24); ++i) {
        std::string name;
        for (std::size_t p = offsetOf(u32(nameTable + 4 * i)); u8(p) != 0; ++p)
            name.push_back(static_cast<char>(u8(p)));
        names.push_back(name);
    }
    return names;
}

std::vector<std::uint8_t> PeImage::exportCode(const std::string& name, std::size_t length) const
{
    const std::vector<std::string> names = exportNames();
    const std::size_t dir = offsetOf(exportRva_);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != name)
            continue;
        const int ordinal = u16(offsetOf(u32(dir + 36)) + 2 * i);
        const std::size_t code = offsetOf(u32(offsetOf(u32(dir + 28)) + 4 * static_cast<std::size_t>(ordinal)));
        u8(code + length - 1);
        return {data_.begin() + static_cast<std::ptrdiff_t>(code), data_.begin() + static_cast<std::ptrdiff_t>(code + length)};
    }
    throw std::runtime_error("no export " + name);
}

int PeImage::resourceCount(int type) const
{
    int count = 0;
    for (const auto& [key, bytes] : resources_)
        count += key.first == type;
    return count;
}

// String table resources (type 6) hold sixteen strings each: block n has the ids 16(n-1) to
// 16(n-1)+15, each a length in characters and that many UTF-16 characters.
std::map<int, std::string> PeImage::strings() const
{
    std::map<int, std::string> texts;
    for (const auto& [key, bytes] : resources_) {
        if (key.first != 6)
            continue;
        std::size_t at = 0;
        for (int i = 0; i < 16; ++i) {
            if (at + 2 > bytes.size())
                throw std::runtime_error("string table block too short");
            const std::size_t length = bytes[at] | (bytes[at + 1] << 8);
            at += 2;
            if (at + 2 * length > bytes.size())
                throw std::runtime_error("string past its block");
            if (length > 0) {
                std::string text;
                for (std::size_t c = 0; c < length; ++c)
                    text.push_back(static_cast<char>(bytes[at + 2 * c]));
                texts[(key.second - 1) * 16 + i] = text;
            }
            at += 2 * length;
        }
    }
    return texts;
}

// VS_VERSIONINFO: nested blocks of { WORD wLength, WORD wValueLength, WORD wType, key in UTF-16,
// padding to 4, value, padding to 4, children }. The fixed part (VS_FIXEDFILEINFO) begins with
// the signature 0xFEEF04BD; string values have wType 1 and a length in characters.
PeImage::Version PeImage::version() const
{
    auto found = resources_.find({16, 1});
    if (found == resources_.end())
        throw std::runtime_error("no version information");
    const std::vector<std::uint8_t>& v = found->second;
    auto word = [&](std::size_t at) {
        if (at + 2 > v.size())
            throw std::runtime_error("version information too short");
        return static_cast<std::size_t>(v[at] | (v[at + 1] << 8));
    };
    auto align = [](std::size_t at) { return (at + 3) & ~std::size_t{3}; };
    struct Node {
        std::string key;
        std::size_t value, valueLength, children, end;
        bool text;
    };
    auto node = [&](std::size_t at) {
        Node n;
        n.end = at + word(at);
        n.valueLength = word(at + 2);
        n.text = word(at + 4) == 1;
        std::size_t p = at + 6;
        for (; word(p) != 0; p += 2)
            n.key.push_back(static_cast<char>(word(p)));
        n.value = align(p + 2);
        n.children = align(n.value + (n.text ? 2 * n.valueLength : n.valueLength));
        if (n.end > v.size() || n.end <= at)
            throw std::runtime_error("version block past its end");
        return n;
    };
    auto dword = [&](std::size_t at) { return static_cast<std::uint32_t>(word(at) | (word(at + 2) << 16)); };

    Version version;
    const Node root = node(0);
    if (root.key != "VS_VERSION_INFO" || root.valueLength < 52 || dword(root.value) != 0xFEEF04BD)
        throw std::runtime_error("no fixed file information");
    version.fileVersionMs = dword(root.value + 8);
    version.fileVersionLs = dword(root.value + 12);
    version.fileType = dword(root.value + 36);
    for (std::size_t p = root.children; p < root.end; p = align(node(p).end)) {
        const Node info = node(p);
        if (info.key != "StringFileInfo")
            continue;
        for (std::size_t t = info.children; t < info.end; t = align(node(t).end))
            for (std::size_t s = node(t).children; s < node(t).end; s = align(node(s).end)) {
                const Node value = node(s);
                std::string text;
                for (std::size_t c = 0; c + 1 < value.valueLength; ++c)
                    text.push_back(static_cast<char>(word(value.value + 2 * c)));
                version.values[value.key] = text;
            }
    }
    return version;
}
