#pragma once
// The five key strings of the model-list scrambler. Every program that writes or reads the
// "PrtConf" and "PrtConfQX" lists uses these, and only these; changing one makes every list
// already installed unreadable.

#include <string_view>

namespace rcpt::modelkeys {

inline constexpr std::string_view manufacturer = "Qx7#Lm2pZ";        // K0: manufacturer prefixes
inline constexpr std::string_view model = "r8Vd!kT3wN";              // K1: model prefixes
inline constexpr std::string_view kind = "Hp5@cY1uE9sJq";            // K2: kind bytes
inline constexpr std::string_view check = "bW4%nG6zR0xAf";           // K3: check bytes
inline constexpr std::string_view body = "M2t&Kv8LqD5yP1oZ7cUe3";    // K4: the whole body and its mask

static_assert(manufacturer.size() == 9 && model.size() == 10 && kind.size() == 13 && check.size() == 13 &&
              body.size() == 21);

// Yields the bytes of its key one by one, starting again after the last.
class KeyStream {
public:
    explicit constexpr KeyStream(std::string_view key) : key_(key) {}
    constexpr unsigned char next()
    {
        unsigned char byte = static_cast<unsigned char>(key_[position_]);
        position_ = (position_ + 1) % key_.size();
        return byte;
    }

private:
    std::string_view key_;
    std::size_t position_ = 0;
};

// Bytes that a prefix of m bytes (with its NUL) occupies: whole 8-byte units, always at least one
// byte of padding.
constexpr std::size_t prefixField(std::size_t m) { return (m / 8 + 1) * 8; }

}  // namespace rcpt::modelkeys
