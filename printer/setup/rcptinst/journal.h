#pragma once
// What an installer run changed, to be undone in reverse order when a later step fails, so that
// a failed run leaves the machine as it found it.

#include "platform/win32/winuser.h"

#include <string>
#include <vector>

class Journal {
public:
    // Sets a value under HKEY_LOCAL_MACHINE, remembering what it held before.
    LONG setValue(const std::u16string& key, const WCHAR* name, DWORD type, const void* data, DWORD size);
    // Remembers a value's content before something else changes it.
    void remember(const std::u16string& key, const WCHAR* name);
    // Creates a key and each missing key above it, remembering those it made.
    LONG createKey(const std::u16string& key);
    void fileWritten(const std::u16string& path) { entries_.push_back(Entry{Entry::File, path, {}, false, 0, {}}); }
    void serviceCreated(const std::u16string& name) { entries_.push_back(Entry{Entry::Service, name, {}, false, 0, {}}); }

    void rollBack();

private:
    struct Entry {
        enum Kind { Value, Key, File, Service } kind;
        std::u16string target;  // key path, file path or service name
        std::u16string name;    // the value's name
        bool existed;           // the value's previous state
        DWORD type;
        std::string data;
    };
    std::vector<Entry> entries_;
};
