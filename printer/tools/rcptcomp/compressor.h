#pragma once
// Compressing installation files into the "SZDD" form that the installer expands: the header
// with the name's replaced last character and the size, then LZSS over a 4096-byte window.

#include <string>

namespace rcpt {

// The compressed file for data whose name ends in lastCharacter (written as '_' in the
// compressed file's name).
std::string compressSzdd(const std::string& data, char lastCharacter);

// "NAME.DLL" -> "NAME.DL_"; a name without an extension gets "._".
std::string compressedName(const std::string& name);

}  // namespace rcpt
