// A reader of 32-bit Windows PE images for the tests: the header facts, the exported names, the
// resources by type and id, string tables and version information. Independent of the code that
// made the image; every read is bounds-checked and a malformed image throws std::runtime_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

class PeImage {
public:
    explicit PeImage(const std::filesystem::path& path);

    int machine() const { return machine_; }
    bool isDll() const { return (characteristics_ & 0x2000) != 0; }
    bool isPe32() const { return optionalMagic_ == 0x10B; }

    std::vector<std::string> exportNames() const;
    // The first bytes of an exported function's code.
    std::vector<std::uint8_t> exportCode(const std::string& name, std::size_t length) const;

    // Resources by (type, id), of the first language of each; named resources are not read.
    const std::map<std::pair<int, int>, std::vector<std::uint8_t>>& resources() const { return resources_; }
    int resourceCount(int type) const;

    // The string table's texts by string id, as 8-bit text (the strings here are ASCII).
    std::map<int, std::string> strings() const;

    struct Version {
        std::uint32_t fileVersionMs = 0;
        std::uint32_t fileVersionLs = 0;
        std::uint32_t fileType = 0;
        std::map<std::string, std::string> values;  // StringFileInfo values
    };
    Version version() const;

private:
    int u8(std::size_t at) const;
    int u16(std::size_t at) const;
    std::uint32_t u32(std::size_t at) const;
    std::size_t offsetOf(std::uint32_t rva) const;
    void readResources(std::size_t root, std::size_t directory, int level, int type, int id);

    std::vector<std::uint8_t> data_;
    int machine_ = 0;
    int characteristics_ = 0;
    int optionalMagic_ = 0;
    std::uint32_t exportRva_ = 0;
    struct Section {
        std::uint32_t rva, size, offset;
    };
    std::vector<Section> sections_;
    std::map<std::pair<int, int>, std::vector<std::uint8_t>> resources_;
};
