// The parallel-port settings sheet: detection from the hardware description and the BIOS data,
// the pending and effective settings, conflict checks against the resource map, and the pages.
#include "printer/monitor/lptsheet.h"
#include "printer/monitor/lptresources.h"

#include <memory>
#include <new>

namespace {

constexpr const WCHAR* adaptersKey = u"HARDWARE\\DESCRIPTION\\System\\MultifunctionAdapter";
constexpr const WCHAR* resourceMapKey = u"HARDWARE\\RESOURCEMAP";
constexpr const WCHAR* portTitles[lptPorts] = {u"LPT1", u"LPT2", u"LPT3"};
constexpr DWORD defaultRetryTimeout = 45;
// Six digits, which matches the field's text limit and the length test in takeTimeout. Raising it
// means changing all three.
constexpr DWORD maxRetryTimeout = 999999;
constexpr DWORD keyNameChars = 256;       // a key name has at most 255 characters
constexpr DWORD valueNameChars = 16384;  // a value name at most 16383

// Dialogs and controls of the language library.
constexpr int generalDialog = 550;
constexpr int timeoutLabel1 = 551, timeoutLabel2 = 552, timeoutField = 553, aboutButton = 554;
constexpr int portDialog = 600;
constexpr int portGroup = 601, portLabel = 602, resourceList = 603, changeButton = 606, dmaOnBox = 608;
constexpr int conflictLabel = 609, conflictList = 611;
constexpr int irqDialog = 700, irqLabel = 701, choiceLabel = 702, irqCombo = 703;
// The About lines are controls 771 to 774, reached by adding the line number to aboutFirstLine.
// Their texts are 41 to 44 in the same order.
constexpr int dmaDialog = 750, dmaLabel = 751, dmaCombo = 752;
constexpr int aboutDialog = 770, aboutFirstLine = 771, aboutLines = 4;

// Numbered texts.
constexpr UINT textSheetCaption = 1, textGeneralTitle = 2, textTimeoutLabel1 = 3, textTimeoutLabel2 = 4;
// Some numbers start a run that is reached by adding an index: group titles 9 to 11 by port,
// column titles 13 and 14, and row names 15 to 17 by Row. These runs must stay unbroken in the
// language library.
constexpr UINT textAboutButton = 5, textPortGroup = 9, textPortLabel = 12, textColumnName = 13;
constexpr UINT textRowAddress = 15, textChange = 18, textDmaOn = 19, textConflictLabel = 20;
constexpr UINT textIrqTitle = 21, textIrqLabel = 22, textChoiceLabel = 23, textDmaTitle = 24, textDmaLabel = 25;
constexpr UINT textNone = 26, textIrqConflict = 27, textDmaConflict = 28, textNoConflict = 29;
constexpr UINT textCannotChange = 30, textCancel = 31, textCaption = 32;
constexpr UINT textKeyFailure = 33, textReadFailure = 34, textEnumFailure = 35, textMemoryFailure = 36;
constexpr UINT textRestart = 37, textLeaveConflict = 38, textAboutTitle = 40, textAboutFirstLine = 41;
constexpr UINT textNoticeCaption = 50, textNotice = 51;

// Pairs of control id and help topic in the form WinHelpW expects for HELP_WM_HELP, ended by a
// pair of zeros.
constexpr DWORD generalHelp[] = {timeoutLabel1, 8192, timeoutLabel2, 8192, timeoutField, 8192, aboutButton, 8197, 0, 0};
constexpr DWORD portHelp[] = {portGroup, 8448, portLabel, 8453, resourceList, 8453, changeButton, 8464,
                              dmaOnBox, 8469, conflictLabel, 8480, conflictList, 8480, 0, 0};

// The order here is the order in the combo box, where entry 0 is the "none" text. Choice number n
// in the box is therefore element n - 1 of the table.
constexpr DWORD irqChoices[] = {5, 7, 12, 15};
constexpr DWORD dmaChoices[] = {0, 1, 3};

// These values are the row numbers in the list view and also the offsets from textRowAddress, so
// reordering them means reordering the library texts too.
enum Row { rowAddress, rowIrq, rowDma, rowCount };

// --- Registry --------------------------------------------------------------------------------

class Key {
public:
    // Owns one open registry key and closes it on leaving the scope. It cannot be copied, as two
    // owners would close the same handle twice, and open is meant to be called once per object,
    // because a second call would overwrite the first handle.
    Key() = default;
    ~Key()
    {
        if (key_)
            RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    LONG open(HKEY parent, LPCWSTR name, REGSAM access) { return RegOpenKeyExW(parent, name, 0, access, &key_); }
    operator HKEY() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// A registry value's raw bytes. The pointer stays null until readValue has allocated something,
// which applyBiosData takes as "no BIOS data".
struct Data {
    std::unique_ptr<BYTE[]> bytes;
    DWORD size = 0;
};

// A whole value, sized first; ERROR_NOT_ENOUGH_MEMORY when it cannot be held.
LONG readValue(HKEY key, LPCWSTR name, Data& data)
{
    for (;;) {
        DWORD size = 0;
        LONG result = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size);
        if (result != ERROR_SUCCESS)
            return result;
        // An empty value still gets one byte, so that a value that was found has a buffer even at
        // size 0.
        data.bytes.reset(new (std::nothrow) BYTE[size ? size : 1]);
        if (!data.bytes)
            return ERROR_NOT_ENOUGH_MEMORY;
        data.size = size;
        // The size goes in as the room in the buffer and comes back as the bytes stored, which may
        // be fewer when the value has shrunk since it was sized.
        result = RegQueryValueExW(key, name, nullptr, nullptr, data.bytes.get(), &data.size);
        if (result != ERROR_MORE_DATA)
            return result;  // else the value grew in between: size it again
    }
}

// A REG_DWORD value; one of another type or size counts as absent.
LONG readDword(HKEY key, LPCWSTR name, DWORD* value)
{
    // With room for four bytes, a longer value such as a REG_QWORD gives ERROR_MORE_DATA, and a
    // short string succeeds with the wrong type. Both are reported as absent. The caller's
    // variable may have been written to even then, so it may be used only on ERROR_SUCCESS.
    DWORD type = 0, size = sizeof(DWORD);
    LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    if (result == ERROR_MORE_DATA || (result == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof(DWORD))))
        return ERROR_FILE_NOT_FOUND;
    return result;
}

// Functions here that return a UINT give 0 for success or the number of the message to show. This
// one turns a registry error into such a number.
UINT readFailureText(LONG result)
{
    return result == ERROR_NOT_ENOUGH_MEMORY ? textMemoryFailure : textReadFailure;
}

// --- Detection -------------------------------------------------------------------------------

// The "Configuration Data" of the first adapter whose "Identifier" is "PNP BIOS"; none is no failure.
UINT readBiosData(HKEY adapters, Data& bios)
{
    WCHAR name[keyNameChars];
    for (DWORD i = 0;; ++i) {
        // The call replaces this count with the length of the name it found, so it has to be set
        // to the full room again in each round.
        DWORD chars = keyNameChars;
        LONG result = RegEnumKeyExW(adapters, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            return 0;
        if (result != ERROR_SUCCESS)
            return textEnumFailure;
        Key adapter;
        Data identifier;
        if (adapter.open(adapters, name, KEY_READ) != ERROR_SUCCESS)
            continue;
        result = readValue(adapter, u"Identifier", identifier);
        if (result == ERROR_FILE_NOT_FOUND)
            continue;
        if (result != ERROR_SUCCESS)
            return readFailureText(result);
        // The text ends at its first NUL or at the end of the data, whichever comes first.
        std::u16string text(reinterpret_cast<const WCHAR*>(identifier.bytes.get()), identifier.size / sizeof(WCHAR));
        // Without a NUL, find returns npos and substr keeps the whole text. Cutting at the NUL
        // keeps the stored terminator out of the string.
        text = text.substr(0, text.find(u'\0'));
        if (lstrcmpiW(text.c_str(), u"PNP BIOS") != 0)
            continue;
        // The search ends at the first matching adapter. If that one has no "Configuration Data",
        // the result is still success and the buffer stays null.
        result = readValue(adapter, u"Configuration Data", bios);
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND ? 0 : readFailureText(result);
    }
}

// The ports of one adapter's "ParallelController": subkeys "0" to "2" with their address.
UINT readControllerPorts(HKEY adapters, LPCWSTR adapter, LptPort (&ports)[lptPorts])
{
    // A key name has up to 255 characters and "\ParallelController" adds 19, so with the final NUL
    // at most 275 of the 288 places are used.
    WCHAR path[keyNameChars + 32];
    wsprintfW(path, u"%s\\ParallelController", adapter);
    Key controller;
    if (controller.open(adapters, path, KEY_READ) != ERROR_SUCCESS)
        return 0;
    for (int index = 0; index < lptPorts; ++index) {
        // The subkey's number is the port's index: "0" is LPT1 and "2" is LPT3.
        const WCHAR name[] = {static_cast<WCHAR>(u'0' + index), 0};
        Key port;
        Data configuration;
        if (port.open(controller, name, KEY_READ) != ERROR_SUCCESS)
            continue;
        LONG result = readValue(port, u"Configuration Data", configuration);
        if (result == ERROR_FILE_NOT_FOUND)
            continue;
        if (result != ERROR_SUCCESS)
            return readFailureText(result);
        DWORD address;
        // Data too short for an address leave the port as it was. When several adapters describe
        // the same number, the one enumerated last wins.
        if (ConfiguredAddress(configuration.bytes.get(), configuration.size, &address))
            ports[index].address = address;
    }
    return 0;
}

// Settles which resources are fixed. Without a Plug and Play structure, or when the structure
// names no parallel port, the flag is set and IRQ and DMA stay unknown. When it names a parallel
// port only at another address, the flag stays clear and the user may choose both. On a match the
// node's own values are taken.
void applyBiosData(LptPort& port, const Data& bios)
{
    BiosPort found{};
    if (!bios.bytes || !FindBiosParallelPort(bios.bytes.get(), bios.size, port.address, &found)) {
        port.flags |= lptFromBios;
        return;
    }
    if (found.otherPort)
        return;
    port.flags |= lptFromBios | (found.dmaAbove3 ? lptDmaAbove3 : 0);
    port.irq = found.irq;
    port.dma = found.dma;
    // DMA mode needs an interrupt as well as a channel, so it starts switched on only when the
    // node gives both.
    port.dmaOn = port.irq != noResource && port.dma != noResource ? 1 : 0;
}

// Collects the addresses from all adapters first and matches them with the BIOS data afterwards,
// since the match goes by address. A port whose address is still noResource at the end counts as
// absent: it gets no BIOS data and later no page.
UINT detectPorts(LptSheet& sheet)
{
    for (LptPort& port : sheet.ports)
        port = LptPort{0, noResource, noResource, noResource, 0, 0, 0, 0, 0, 0};
    Key adapters;
    if (adapters.open(HKEY_LOCAL_MACHINE, adaptersKey, KEY_READ) != ERROR_SUCCESS)
        return textKeyFailure;
    WCHAR name[keyNameChars];
    for (DWORD i = 0;; ++i) {
        DWORD chars = keyNameChars;
        LONG result = RegEnumKeyExW(adapters, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS)
            return textEnumFailure;
        if (UINT failure = readControllerPorts(adapters, name, sheet.ports))
            return failure;
    }
    Data bios;
    if (UINT failure = readBiosData(adapters, bios))
        return failure;
    for (LptPort& port : sheet.ports)
        if (port.address != noResource)
            applyBiosData(port, bios);
    return 0;
}

// --- Stored settings -------------------------------------------------------------------------

constexpr const WCHAR* fieldNames[] = {u"IOADDR", u"IRQ", u"DMA", u"DMAON", u"FLAGS"};

// Builds names such as "CHG1_IRQ" from prefix "CHG", port 0 and field 1. The registry counts ports
// from 1, the arrays from 0.
void valueName(LPCWSTR prefix, int port, int field, WCHAR (&name)[32])
{
    wsprintfW(name, u"%s%u_%s", prefix, static_cast<unsigned>(port + 1), fieldNames[field]);
}

// Reads the five values of each port under one prefix: "CHG" for the pending settings, "LPT" for
// the effective ones. A missing value is no failure; it becomes noResource for address, IRQ and
// DMA, and 0 for the DMA switch and the flags.
UINT readStored(LPCWSTR prefix, LptStored (&stored)[lptPorts])
{
    Key key;
    if (key.open(HKEY_LOCAL_MACHINE, settingsKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return textKeyFailure;
    for (int port = 0; port < lptPorts; ++port) {
        DWORD values[5] = {noResource, noResource, noResource, 0, 0};
        for (int field = 0; field < 5; ++field) {
            WCHAR name[32];
            valueName(prefix, port, field, name);
            DWORD value;
            LONG result = readDword(key, name, &value);
            if (result == ERROR_SUCCESS)
                values[field] = value;
            else if (result != ERROR_FILE_NOT_FOUND)
                return readFailureText(result);
        }
        // The values were read in the order of fieldNames, while the structure starts with the
        // flags. Only the lptFromBios bit of the stored flags is used.
        stored[port] = LptStored{values[4] & lptFromBios, values[0], values[1], values[2], values[3]};
    }
    return 0;
}

// Takes over what the pending values say where the detection leaves room; true when the pending
// values no longer match and must be written again.
bool mergePending(LptPort& port, const LptStored& pending)
{
    bool save = false;
    // Pending values for another address or another kind of detection do not belong to this port
    // any more. The detected values stand and replace them.
    if (port.address != pending.address || (port.flags & lptFromBios) != pending.flags) {
        save = true;
    } else if (port.flags & lptFromBios) {
        // The BIOS value wins over a pending one. With a detected IRQ 7 and a pending 5, the port
        // keeps 7 and the pending value is rewritten.
        if (port.irq != pending.irq)
            save = true;
        if (port.dma != pending.dma) {
            // A channel above 3 was detected as noResource, so here the user's earlier choice is
            // the only one there is and is taken over.
            if (port.flags & lptDmaAbove3) {
                port.dma = pending.dma;
                port.dmaOn = pending.dmaOn;
            }
            save = true;
        }
        // The stored DMA switch belongs to the stored IRQ and channel, so it is taken over only
        // when both still match.
        if (!save)
            port.dmaOn = pending.dmaOn;
    } else {
        // Nothing is fixed here: an unknown resource is filled from the pending value, and a known
        // one stays and marks a mismatch.
        if (port.irq == noResource)
            port.irq = pending.irq;
        else if (port.irq != pending.irq)
            save = true;
        if (port.dma == noResource)
            port.dma = pending.dma;
        else if (port.dma != pending.dma)
            save = true;
        port.dmaOn = pending.dmaOn;
    }
    // Keeps the rule that DMA is on only with both resources present, whatever the registry said.
    if (port.dmaOn && (port.irq == noResource || port.dma == noResource)) {
        port.dmaOn = 0;
        save = true;
    }
    return save;
}

// Writes the port's "CHG" values: each one only when missing or different; a port without
// address has them all deleted.
UINT savePending(const LptPort& port, int index)
{
    Key key;
    if (key.open(HKEY_LOCAL_MACHINE, settingsKey, KEY_QUERY_VALUE | KEY_SET_VALUE) != ERROR_SUCCESS)
        return textKeyFailure;
    // The order has to follow fieldNames, because the same index picks name and value. Of the
    // flags only lptFromBios is stored; the others hold for the open sheet or come from detection.
    const DWORD values[5] = {port.address, port.irq, port.dma, port.dmaOn, port.flags & lptFromBios};
    bool written = false;
    LONG result = ERROR_SUCCESS;
    for (int field = 0; field < 5 && result == ERROR_SUCCESS; ++field) {
        WCHAR name[32];
        valueName(u"CHG", index, field, name);
        DWORD current;
        LONG found = readDword(key, name, &current);
        if (found != ERROR_SUCCESS && found != ERROR_FILE_NOT_FOUND) {
            // Any error other than a missing value ends the loop here. Fields already written stay
            // written.
            result = found;
        } else if (port.address == noResource) {
            if (found == ERROR_SUCCESS) {
                result = RegDeleteValueW(key, name);
                written = true;
            }
        } else if (found == ERROR_FILE_NOT_FOUND || current != values[field]) {
            result = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[field]), sizeof(DWORD));
            written = true;
        }
    }
    // The flush runs only after an attempt to write or delete. Its failure is reported only when
    // no earlier error exists, so the first cause decides the result.
    if (written && RegFlushKey(key) != ERROR_SUCCESS && result == ERROR_SUCCESS)
        result = ERROR_GEN_FAILURE;
    return result == ERROR_SUCCESS ? 0 : textReadFailure;
}

// --- Conflicts -------------------------------------------------------------------------------

// Why a walk of the resource map stopped.
enum class WalkFailure { none, memory, openKey, keyInformation };

UINT walkFailureText(WalkFailure failure)
{
    switch (failure) {
    case WalkFailure::memory:
        return textMemoryFailure;
    case WalkFailure::openKey:
        return textKeyFailure;
    default:
        return textReadFailure;
    }
}

// Tests the last three characters, with case. The length is the count RegEnumValueW returns, which
// leaves out the NUL, so "Raw" alone passes and a two-character name is refused before it is
// indexed.
bool isRawName(const WCHAR* name, DWORD chars)
{
    return chars > 2 && name[chars - 3] == u'R' && name[chars - 2] == u'a' && name[chars - 1] == u'w';
}

// Looks through the "...Raw" resource lists of the key and all its subkeys until every wanted
// conflict bit is found.
WalkFailure walkResourceMap(HKEY parent, LPCWSTR name, DWORD irq, DWORD dma, WORD wanted, WORD& found, WCHAR* valueName)
{
    // A key that cannot be opened stops the whole walk and is reported, because conflicts below it
    // would otherwise go unnoticed.
    Key key;
    if (key.open(parent, name, KEY_READ) != ERROR_SUCCESS)
        return WalkFailure::openKey;
    // The walk ends as soon as found equals wanted. With both an IRQ and a channel to check,
    // wanted is 3, and finding only the IRQ (1) lets it go on.
    for (DWORD i = 0; found != wanted; ++i) {
        DWORD chars = valueNameChars;
        LONG result = RegEnumValueW(key, i, valueName, &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS)
            return WalkFailure::keyInformation;
        // The name buffer is shared by all levels of the recursion. That works because a level has
        // finished with its values before it descends into a subkey.
        if (!isRawName(valueName, chars))
            continue;
        Data list;
        result = readValue(key, valueName, list);
        if (result == ERROR_NOT_ENOUGH_MEMORY)
            return WalkFailure::memory;
        // A list that cannot be read for another reason than memory is passed over and the walk
        // goes on.
        if (result == ERROR_SUCCESS)
            found |= ResourceListConflicts(list.bytes.get(), list.size, irq, dma);
    }
    WCHAR subkey[keyNameChars];
    for (DWORD i = 0; found != wanted; ++i) {
        DWORD chars = keyNameChars;
        LONG result = RegEnumKeyExW(key, i, subkey, &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS)
            return WalkFailure::keyInformation;
        if (WalkFailure failure = walkResourceMap(key, subkey, irq, dma, wanted, found, valueName); failure != WalkFailure::none)
            return failure;
    }
    return WalkFailure::none;
}

// The conflict bits of an IRQ and a DMA channel (noResource: not checked) with other devices.
WalkFailure checkConflicts(DWORD irq, DWORD dma, WORD* conflicts)
{
    *conflicts = 0;
    WORD wanted = (irq != noResource ? conflictIrq : 0) | (dma != noResource ? conflictDma : 0);
    // With nothing to check, the resource map is not opened at all, so a missing key is no failure
    // in that case.
    if (!wanted)
        return WalkFailure::none;
    // At 16384 characters the buffer takes 32 KB, so it is allocated once on the heap and passed
    // down instead of being placed on the stack at each level.
    std::unique_ptr<WCHAR[]> valueName(new (std::nothrow) WCHAR[valueNameChars]);
    if (!valueName)
        return WalkFailure::memory;
    return walkResourceMap(HKEY_LOCAL_MACHINE, resourceMapKey, irq, dma, wanted, *conflicts, valueName.get());
}

// --- Opening ---------------------------------------------------------------------------------

UINT prepare(LptSheet& sheet)
{
    // Brings detection, pending and effective settings together before a window opens. The
    // registry is written only in the last loop, after the reads and conflict checks of all ports
    // have succeeded, so a failure up to then changes nothing.
    if (UINT failure = detectPorts(sheet))
        return failure;
    LptStored pending[lptPorts];
    if (UINT failure = readStored(u"CHG", pending))
        return failure;
    bool save[lptPorts];
    for (int i = 0; i < lptPorts; ++i)
        save[i] = mergePending(sheet.ports[i], pending[i]);
    if (UINT failure = readStored(u"LPT", sheet.effective))
        return failure;
    for (int i = 0; i < lptPorts; ++i) {
        LptPort& port = sheet.ports[i];
        // Only a resource that differs from the effective one is checked. With IRQ 7 pending and
        // effective, nothing is looked up; with 5 pending and 7 effective, 5 is.
        DWORD irq = port.irq != sheet.effective[i].irq ? port.irq : noResource;
        DWORD dma = port.dma != sheet.effective[i].dma ? port.dma : noResource;
        if (WalkFailure failure = checkConflicts(irq, dma, &port.conflicts); failure != WalkFailure::none)
            return walkFailureText(failure);
    }
    for (int i = 0; i < lptPorts; ++i) {
        LptPort& port = sheet.ports[i];
        // These copies are the base that noteChanges and applyPort compare with. They are taken
        // after the merge, so values merged at opening do not count as the user's changes.
        port.savedAddress = port.address;
        port.savedIrq = port.irq;
        port.savedDma = port.dma;
        port.savedDmaOn = port.dmaOn;
        if (save[i])
            if (UINT failure = savePending(port, i))
                return failure;
    }
    // Both start equal; a difference between them later is the user's change.
    sheet.timeout = sheet.openingTimeout = GetProfileIntW(u"windows", u"TransmissionRetryTimeout", defaultRetryTimeout);
    return 0;
}

// --- Pages -----------------------------------------------------------------------------------

// A text of the language library; a missing one is reported, and the caller goes on without it.
bool loadText(const LptSheet& sheet, UINT id, LPWSTR buffer, int size)
{
    // LoadStringW returns 0 for a missing text. The buffer is then emptied, so callers that ignore
    // the result still pass on a valid string, and the message is built in because the library may
    // be what is lacking.
    if (LoadStringW(sheet.library, id, buffer, size))
        return true;
    buffer[0] = 0;
    MessageBoxW(sheet.owner, u"Error. LoadString", sheet.fallbackCaption, MB_ICONWARNING);
    return false;
}

void setText(const LptSheet& sheet, HWND dialog, int control, UINT id)
{
    WCHAR text[256];
    // Without a text the control keeps what its dialog template gave it.
    if (loadText(sheet, id, text, 256))
        SetDlgItemTextW(dialog, control, text);
}

void setTitle(const LptSheet& sheet, HWND dialog, UINT id)
{
    WCHAR text[256];
    if (loadText(sheet, id, text, 256))
        SetWindowTextW(dialog, text);
}

void contextHelp(const LptSheet& sheet, LPARAM lParam, const DWORD* topics)
{
    auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    // Help can also be requested for a menu item, where hItemHandle is not a window, so only the
    // window case is answered.
    if (info->iContextType == HELPINFO_WINDOW)
        WinHelpW(static_cast<HWND>(info->hItemHandle), sheet.helpFile, HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(topics));
}

void enableSheetCancel(HWND page, bool enable)
{
    // The Cancel button belongs to the sheet, which is the page's parent.
    EnableWindow(GetDlgItem(GetParent(page), IDCANCEL), enable);
}

void showTimeout(HWND page, DWORD timeout)
{
    WCHAR text[16];
    wsprintfW(text, u"%u", timeout);
    SetDlgItemTextW(page, timeoutField, text);
    // Selects the whole number, so that typing replaces it.
    SendDlgItemMessageW(page, timeoutField, EM_SETSEL, 0, -1);
}

// Takes the field's number when it is 1 to 999999; anything else puts the last one back.
void takeTimeout(HWND page, LptSheet& sheet)
{
    WCHAR text[16];
    UINT length = GetDlgItemTextW(page, timeoutField, text, 16);
    DWORD value = 0;
    // At most six digits keep the sum at 999999 or below, so it cannot overflow. An empty field
    // fails here, and "0" fails the range test below.
    bool number = length > 0 && length <= 6;
    for (UINT i = 0; number && i < length; ++i) {
        number = text[i] >= u'0' && text[i] <= u'9';
        // "45" gives 4 and then 4 * 10 + 5 = 45. After a character that is no digit the loop stops
        // and this value is not used.
        value = value * 10 + static_cast<DWORD>(text[i] - u'0');
    }
    if (!number || value < 1 || value > maxRetryTimeout) {
        showTimeout(page, sheet.timeout);
        return;
    }
    // The comparison has to come before the assignment below, or a change could not be seen.
    if (value != sheet.timeout)
        enableSheetCancel(page, true);
    sheet.timeout = value;
}

INT_PTR CALLBACK aboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // The sheet is needed only while the texts are set, so it is not kept in the window.
        const auto& sheet = *reinterpret_cast<const LptSheet*>(lParam);
        setTitle(sheet, dialog, textAboutTitle);
        for (int line = 0; line < aboutLines; ++line)
            setText(sheet, dialog, aboutFirstLine + line, textAboutFirstLine + static_cast<UINT>(line));
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

void showAbout(const LptSheet& sheet, HWND page)
{
    DialogBoxParamW(sheet.library, MAKEINTRESOURCEW(aboutDialog), page, aboutProc, reinterpret_cast<LPARAM>(&sheet));
}

// The record a page procedure works on: from the page at WM_INITDIALOG, kept in the window after.
template <typename T>
T* pageRecord(HWND page, UINT message, LPARAM lParam)
{
    // Messages that reach the page before WM_INITDIALOG find no record and get null, which the
    // page procedures answer with FALSE.
    if (message != WM_INITDIALOG)
        return reinterpret_cast<T*>(GetWindowLongPtrW(page, GWLP_USERDATA));
    // At WM_INITDIALOG a property page gets its PROPSHEETPAGEW, and the record is that structure's
    // own lParam, set in showSheet.
    auto* record = reinterpret_cast<T*>(reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam);
    SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
    return record;
}

// A dialog procedure's return value only says whether the message was handled. The answer to a
// notification goes through DWLP_MSGRESULT.
void answer(HWND page, LONG_PTR result) { SetWindowLongPtrW(page, DWLP_MSGRESULT, result); }

INT_PTR CALLBACK generalProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    LptSheet* sheet = pageRecord<LptSheet>(page, message, lParam);
    if (!sheet)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        setText(*sheet, page, timeoutLabel1, textTimeoutLabel1);
        setText(*sheet, page, timeoutLabel2, textTimeoutLabel2);
        setText(*sheet, page, aboutButton, textAboutButton);
        SendDlgItemMessageW(page, timeoutField, EM_LIMITTEXT, 6, 0);
        if (!sheet->offerTimeout)
            for (int control : {timeoutLabel1, timeoutLabel2, timeoutField})
                ShowWindow(GetDlgItem(page, control), SW_HIDE);
        return TRUE;
    case WM_NOTIFY:
        // With the time-out controls hidden there is nothing to show, check or save on this page.
        if (!sheet->offerTimeout)
            return TRUE;
        switch (reinterpret_cast<const NMHDR*>(lParam)->code) {
        case PSN_SETACTIVE:
            showTimeout(page, sheet->timeout);
            break;
        case PSN_KILLACTIVE:
            takeTimeout(page, *sheet);
            // FALSE lets the page go. Holding it is not needed, as takeTimeout has already put
            // back the last number in place of a wrong one.
            answer(page, FALSE);
            break;
        case PSN_APPLY:
            // The profile is written only when the number differs from the one at opening.
            // Afterwards the new number becomes the base for later comparisons, and restart makes
            // RunParallelSettings show its message.
            if (sheet->timeout != sheet->openingTimeout) {
                WCHAR text[16];
                wsprintfW(text, u"%d", static_cast<int>(sheet->timeout));
                WriteProfileStringW(u"windows", u"TransmissionRetryTimeout", text);
                sheet->openingTimeout = sheet->timeout;
                sheet->restart = TRUE;
                enableSheetCancel(page, false);
            }
            break;
        case PSN_RESET:
            sheet->timeout = sheet->openingTimeout;
            break;
        }
        return TRUE;
    case WM_COMMAND:
        // Runs while the user edits, so a character that is no digit is undone at once and not
        // only when the page is left.
        if (LOWORD(wParam) == timeoutField && HIWORD(wParam) == EN_UPDATE && sheet->offerTimeout)
            takeTimeout(page, *sheet);
        else if (LOWORD(wParam) == aboutButton && HIWORD(wParam) == BN_CLICKED)
            showAbout(*sheet, page);
        return TRUE;
    case WM_HELP:
        contextHelp(*sheet, lParam, generalHelp);
        return TRUE;
    case WM_DESTROY:
        WinHelpW(page, sheet->helpFile, HELP_QUIT, 0);
        return TRUE;
    }
    return FALSE;
}

// Two digits at least: 5 becomes "05" and 12 stays "12". An unknown resource shows as an empty
// cell.
void formatResource(DWORD value, WCHAR (&text)[32])
{
    if (value == noResource)
        text[0] = 0;
    else
        wsprintfW(text, u"%02u", value);
}

void showConflicts(const LptSheet& sheet, HWND dialog, WORD conflicts)
{
    // The list is rebuilt from the bits in each call, so repeated calls add no duplicates.
    SendDlgItemMessageW(dialog, conflictList, LB_RESETCONTENT, 0, 0);
    WCHAR text[256];
    if (conflicts & conflictIrq && loadText(sheet, textIrqConflict, text, 256))
        SendDlgItemMessageW(dialog, conflictList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (conflicts & conflictDma && loadText(sheet, textDmaConflict, text, 256))
        SendDlgItemMessageW(dialog, conflictList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (!conflicts && loadText(sheet, textNoConflict, text, 256))
        SendDlgItemMessageW(dialog, conflictList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void showRows(HWND page, const LptPort& port)
{
    WCHAR values[rowCount][32];
    // Shows three I/O addresses from the base on: 0x378 appears as "0378 - 037A".
    wsprintfW(values[rowAddress], u"%04X - %04X", port.address, port.address + 2);
    formatResource(port.irq, values[rowIrq]);
    formatResource(port.dma, values[rowDma]);
    for (int row = 0; row < rowCount; ++row) {
        // Subitem 1 is the value column; the names from makeRows are in column 0. The rows must
        // already exist, because this message only sets the text of an existing item.
        LVITEMW item{LVIF_TEXT, row, 1, 0, 0, values[row], 0};
        SendDlgItemMessageW(page, resourceList, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
}

bool bothResources(const LptPort& port) { return port.irq != noResource && port.dma != noResource; }

// Columns and row names, once per page.
void makeRows(const LptSheet& sheet, HWND page)
{
    WCHAR text[256];
    for (int column = 0; column < 2; ++column) {
        loadText(sheet, textColumnName + static_cast<UINT>(column), text, 256);
        LVCOLUMNW header{LVCF_TEXT, 0, 0, text, 0, column};
        SendDlgItemMessageW(page, resourceList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&header));
    }
    for (int row = 0; row < rowCount; ++row) {
        loadText(sheet, textRowAddress + static_cast<UINT>(row), text, 256);
        LVITEMW item{LVIF_TEXT, row, 0, 0, 0, text, 0};
        SendDlgItemMessageW(page, resourceList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
}

// Runs at creation and again whenever the page becomes active, so it may only set things and not
// add them. That is why inserting columns and rows is left to makeRows.
void fillPortPage(const LptSheet& sheet, HWND page, int index)
{
    const LptPort& port = sheet.ports[index];
    setText(sheet, page, portGroup, textPortGroup + static_cast<UINT>(index));
    setText(sheet, page, portLabel, textPortLabel);
    setText(sheet, page, changeButton, textChange);
    setText(sheet, page, dmaOnBox, textDmaOn);
    setText(sheet, page, conflictLabel, textConflictLabel);
    showRows(page, port);
    showConflicts(sheet, page, port.conflicts);
    // The button works when the resources are not fixed, or when the DMA channel was above 3 and
    // may therefore be chosen. In the second case changeResource still refuses the IRQ row.
    EnableWindow(GetDlgItem(page, changeButton), !(port.flags & lptFromBios) || (port.flags & lptDmaAbove3));
    SendDlgItemMessageW(page, dmaOnBox, BM_SETCHECK, port.dmaOn ? BST_CHECKED : BST_UNCHECKED, 0);
    bool biosDma = (port.flags & lptFromBios) && (port.flags & lptDmaAbove3);
    // A switch that is on stays usable, so that it can be turned off.
    EnableWindow(GetDlgItem(page, dmaOnBox), bothResources(port) || biosDma || port.dmaOn == 1);
}

// Sets or clears the page's changed flag; a change makes the sheet's Cancel usable.
void noteChanges(HWND page, LptPort& port)
{
    // Compares with the saved values rather than noting each edit, so going back to the old choice
    // clears the flag again.
    bool changed = port.irq != port.savedIrq || port.dma != port.savedDma || port.dmaOn != port.savedDmaOn;
    port.flags = changed ? port.flags | lptChanged : port.flags & ~lptChanged;
    if (changed)
        enableSheetCancel(page, true);
}

// The IRQ or DMA dialog's state.
struct Choice {
    // The dialog works on this copy: value and conflicts go in as the port's present ones and come
    // out as the user's choice. The port itself changes only in changeResource, after IDOK.
    const LptSheet* sheet;
    int port;
    bool irq;
    DWORD value;
    WORD conflicts;
};

std::pair<const DWORD*, int> choicesOf(const Choice& choice)
{
    if (choice.irq)
        return {irqChoices, static_cast<int>(std::size(irqChoices))};
    return {dmaChoices, static_cast<int>(std::size(dmaChoices))};
}

INT_PTR CALLBACK choiceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The pointer comes with WM_INITDIALOG and is read from the window after that. Earlier
    // messages find null and are left unhandled.
    auto* choice = reinterpret_cast<Choice*>(message == WM_INITDIALOG ? lParam : GetWindowLongPtrW(dialog, GWLP_USERDATA));
    if (!choice)
        return FALSE;
    const LptSheet& sheet = *choice->sheet;
    const int combo = choice->irq ? irqCombo : dmaCombo;
    auto [choices, count] = choicesOf(*choice);
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        setTitle(sheet, dialog, choice->irq ? textIrqTitle : textDmaTitle);
        setText(sheet, dialog, choice->irq ? irqLabel : dmaLabel, choice->irq ? textIrqLabel : textDmaLabel);
        setText(sheet, dialog, choiceLabel, textChoiceLabel);
        setText(sheet, dialog, conflictLabel, textConflictLabel);
        setText(sheet, dialog, IDCANCEL, textCancel);
        WCHAR text[256];
        loadText(sheet, textNone, text, 256);
        SendDlgItemMessageW(dialog, combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        int selected = 0;
        for (int i = 0; i < count; ++i) {
            wsprintfW(text, u"%02d", static_cast<int>(choices[i]));
            SendDlgItemMessageW(dialog, combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
            // Entry 0 is "none", so a match is shifted by one: IRQ 12 is element 2 and becomes
            // entry 3.
            if (choices[i] == choice->value)
                selected = i + 1;
        }
        SendDlgItemMessageW(dialog, combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
        // A present value outside the table, such as IRQ 10, shows as "none". The value follows,
        // so that pressing OK straight away returns what the box shows.
        if (selected == 0)
            choice->value = noResource;
        showConflicts(sheet, dialog, choice->conflicts);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == combo && HIWORD(wParam) == CBN_SELCHANGE) {
            auto selected = static_cast<int>(SendDlgItemMessageW(dialog, combo, CB_GETCURSEL, 0, 0));
            // Entry 2 of the IRQ box gives element 1, which is 7. Entry 0, or -1 for no selection,
            // gives noResource.
            choice->value = selected >= 1 && selected <= count ? choices[selected - 1] : noResource;
            const LptStored& effective = sheet.effective[choice->port];
            WORD conflicts = 0;
            // The effective value is taken as free of conflicts without a look at the resource
            // map. For others only the kind being edited is passed on; the other is noResource.
            if (choice->value != (choice->irq ? effective.irq : effective.dma) &&
                checkConflicts(choice->irq ? choice->value : noResource, choice->irq ? noResource : choice->value,
                               &conflicts) != WalkFailure::none)
                return TRUE;  // the list keeps what it showed
            choice->conflicts = conflicts;
            showConflicts(sheet, dialog, conflicts);
        } else if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam) == IDOK ? IDOK : 0);
        }
        return TRUE;
    }
    return FALSE;
}

// The change button or a double-click on a row.
void changeResource(LptSheet& sheet, HWND page, int index)
{
    LptPort& port = sheet.ports[index];
    // Starting from -1 searches the list from its first row. Without a selection the result is -1,
    // and the function returns without a message.
    auto row = static_cast<int>(SendDlgItemMessageW(page, resourceList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (row != rowIrq && row != rowDma) {
        if (row == rowAddress)
            SheetMessage(sheet, page, textCannotChange, textCaption, MB_ICONINFORMATION);
        return;
    }
    bool irq = row == rowIrq;
    // An IRQ under lptFromBios is always fixed. A DMA channel is fixed too, except where the BIOS
    // gave one above 3.
    bool fixed = irq ? (port.flags & lptFromBios) : (port.flags & lptFromBios) && !(port.flags & lptDmaAbove3);
    if (fixed) {
        SheetMessage(sheet, page, textCannotChange, textCaption, MB_ICONINFORMATION);
        return;
    }
    SheetMessage(sheet, page, textNotice, textNoticeCaption, MB_ICONINFORMATION);
    WORD bit = irq ? conflictIrq : conflictDma;
    // Only the conflict bit of the chosen kind goes into the dialog, so its list does not show the
    // other resource's conflict.
    Choice choice{&sheet, index, irq, irq ? port.irq : port.dma, static_cast<WORD>(port.conflicts & bit)};
    if (DialogBoxParamW(sheet.library, MAKEINTRESOURCEW(irq ? irqDialog : dmaDialog), page, choiceProc,
                        reinterpret_cast<LPARAM>(&choice)) != IDOK)
        return;
    WORD conflicts = 0;
    // The check is repeated here because a failed one inside the dialog leaves the conflicts of an
    // earlier choice in the record.
    if (choice.value != (irq ? sheet.effective[index].irq : sheet.effective[index].dma) &&
        checkConflicts(irq ? choice.value : noResource, irq ? noResource : choice.value, &conflicts) != WalkFailure::none)
        return;  // the page stays as it was
    (irq ? port.irq : port.dma) = choice.value;
    // Replaces one bit and keeps the other: with both set (3) and a free IRQ chosen, (3 & ~1) | 0
    // leaves 2, the DMA conflict.
    port.conflicts = static_cast<WORD>((port.conflicts & ~bit) | conflicts);
    showRows(page, port);
    showConflicts(sheet, page, port.conflicts);
    bool both = bothResources(port);
    EnableWindow(GetDlgItem(page, dmaOnBox), both);
    // Taking away either resource also switches DMA off, in the record and on the page, so that
    // the two agree.
    if (!both) {
        port.dmaOn = 0;
        SendDlgItemMessageW(page, dmaOnBox, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    noteChanges(page, port);
}

void applyPort(LptSheet& sheet, HWND page, int index)
{
    LptPort& port = sheet.ports[index];
    port.flags &= ~lptChanged;
    // Compares the values themselves, since the flag has just been cleared, and leaves an
    // unchanged port's registry values alone.
    if (port.irq == port.savedIrq && port.dma == port.savedDma && port.dmaOn == port.savedDmaOn)
        return;
    // On failure the saved values stay as they were, so the port still differs from them and the
    // next apply tries again.
    if (UINT failure = savePending(port, index)) {
        SheetMessage(sheet, page, failure, textCaption, MB_ICONERROR);
        return;
    }
    // What was written becomes the new base. Cancel is disabled below because it could not take
    // the written values back.
    port.savedIrq = port.irq;
    port.savedDma = port.dma;
    port.savedDmaOn = port.dmaOn;
    sheet.restart = TRUE;
    enableSheetCancel(page, false);
}

INT_PTR CALLBACK portProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    LptPage* record = pageRecord<LptPage>(page, message, lParam);
    if (!record)
        return FALSE;
    LptSheet& sheet = *record->sheet;
    const int index = record->port;
    LptPort& port = sheet.ports[index];
    switch (message) {
    case WM_INITDIALOG:
        // The rows have to exist before fillPortPage can set their values.
        makeRows(sheet, page);
        fillPortPage(sheet, page, index);
        return TRUE;
    case WM_NOTIFY:
        switch (reinterpret_cast<const NMHDR*>(lParam)->code) {
        case NM_DBLCLK:
            // The notification can come from other controls as well, so the sender is checked.
            if (reinterpret_cast<const NMHDR*>(lParam)->idFrom == resourceList)
                changeResource(sheet, page, index);
            break;
        case PSN_SETACTIVE:
            fillPortPage(sheet, page, index);
            break;
        case PSN_KILLACTIVE: {
            // A port with a conflict is left only after a question. IDNO gives TRUE, which keeps
            // the page active; if the question's text is missing, SheetMessage returns 0 and the
            // page is left.
            bool stay = port.conflicts &&
                        SheetMessage(sheet, page, textLeaveConflict, textCaption, MB_YESNO | MB_ICONQUESTION) == IDNO;
            noteChanges(page, port);
            answer(page, stay);
            break;
        }
        case PSN_APPLY:
            applyPort(sheet, page, index);
            break;
        case PSN_RESET:
            port.flags &= ~lptChanged;
            break;
        }
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == changeButton) {
            changeResource(sheet, page, index);
        } else if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == dmaOnBox) {
            port.dmaOn = SendDlgItemMessageW(page, dmaOnBox, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
            noteChanges(page, port);
        }
        return TRUE;
    case WM_HELP:
        contextHelp(sheet, lParam, portHelp);
        return TRUE;
    case WM_DESTROY:
        WinHelpW(page, sheet.helpFile, HELP_QUIT, 0);
        return TRUE;
    }
    return FALSE;
}

void showSheet(LptSheet& sheet)
{
    // These buffers, like the page array, are only pointed to by the sheet's structures, so they
    // must live until PropertySheetW returns.
    WCHAR caption[256], generalTitle[256];
    loadText(sheet, textSheetCaption, caption, 256);
    loadText(sheet, textGeneralTitle, generalTitle, 256);
    PROPSHEETPAGEW pages[1 + lptPorts];
    UINT count = 0;
    pages[count++] = PROPSHEETPAGEW{sizeof(PROPSHEETPAGEW), PSP_USETITLE, sheet.library, MAKEINTRESOURCEW(generalDialog),
                                    generalTitle, generalProc, reinterpret_cast<LPARAM>(&sheet)};
    for (int i = 0; i < lptPorts; ++i) {
        // An absent port gets no page, so a page's place in the sheet may differ from its port
        // number. The record therefore carries the index: without LPT1, the second page is LPT2
        // with port 1.
        if (sheet.ports[i].address == noResource)
            continue;
        // The record lies in the sheet and not in a local of the loop, because the page procedure
        // uses its address for as long as the page exists.
        sheet.pages[i] = LptPage{&sheet, i};
        pages[count++] = PROPSHEETPAGEW{sizeof(PROPSHEETPAGEW), PSP_USETITLE, sheet.library, MAKEINTRESOURCEW(portDialog),
                                        portTitles[i], portProc, reinterpret_cast<LPARAM>(&sheet.pages[i])};
    }
    PROPSHEETHEADERW header{sizeof(PROPSHEETHEADERW), PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW, sheet.owner, sheet.library,
                            caption, count, 0, pages};
    PropertySheetW(&header);
}

}  // namespace

// Returns the button pressed, or 0 when the message text is missing and no question was shown, so
// callers have to compare with the button they mean.
int SheetMessage(const LptSheet& sheet, HWND owner, UINT id, UINT caption, UINT style)
{
    WCHAR text[257], title[41];
    if (!loadText(sheet, id, text, 257))
        return 0;
    // Loaded directly and not through loadText, so a missing caption falls back to the built-in
    // one without an error box of its own.
    bool captioned = LoadStringW(sheet.library, caption, title, 41) > 0;
    return MessageBoxW(owner, text, captioned ? title : sheet.fallbackCaption, style);
}

// The entry point: prepares the record, shows the sheet and returns when it is closed. If
// preparing fails, only the matching message appears and no sheet is opened.
void RunParallelSettings(LptSheet* sheet)
{
    if (UINT failure = prepare(*sheet)) {
        SheetMessage(*sheet, sheet->owner, failure, textCaption, MB_ICONERROR);
        return;
    }
    showSheet(*sheet);
    // The flag is set by either kind of page once something was written, so the message appears
    // once for all changes.
    if (sheet->restart)
        SheetMessage(*sheet, sheet->owner, textRestart, textCaption, MB_ICONINFORMATION);
}
