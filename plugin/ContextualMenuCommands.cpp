/*
 * Adds entries to a contextual menu's command list, each an Apple event record holding a title and
 * either a command ID or a submenu. The four public functions differ only in title type and
 * submenu; each wraps its title in a closure and hands it to AddCommandRecord. Errors pass through
 * a single status that skips the remaining steps, so the list gains an entry only when its record
 * is complete.
 */
#include "plugin/ContextualMenuCommands.h"

#include "utility/AppleEventUtilities.h"

#include <functional>

namespace
{

// Builds the record: the title by putTitle, then 'cmsb' when a submenu with items is given,
// else 'cmcd'; appends it and disposes of it on every path.
OSStatus AddCommandRecord(const std::function<OSStatus(AERecord*)>& putTitle, int32_t commandID,
                          const AEDescList* submenu, AEDescList* commandList)
{
    if (!commandList)
        return paramErr;
    AERecord record;
    // Makes the record a null descriptor, so disposing of it is harmless even if AECreateList
    // fails.
    AEInitializeDesc(&record);
    OSStatus err = AECreateList(nullptr, 0, true, &record);
    if (err == noErr)
        err = putTitle(&record);
    int32_t count = 0;
    if (err == noErr && submenu)
        err = AECountItems(submenu, &count);
    if (err == noErr) {
        // An empty submenu counts as none and falls back to the command ID; with items present,
        // commandID is ignored.
        if (count >= 1)
            err = AEPutKeyDesc(&record, keyContextualMenuSubmenu, submenu);
        else
            err = AEPutKeyPtr(&record, keyContextualMenuCommandID, typeSInt32, &commandID, sizeof commandID);
    }
    // Index 0 appends to the end of the list, which gets its own copy, so the record can be
    // disposed of next.
    if (err == noErr)
        err = AEPutDesc(commandList, 0, &record);
    AEDisposeDesc(&record);
    return err;
}

std::function<OSStatus(AERecord*)> PascalTitle(const unsigned char* title)
{
    // The closure keeps only the pointer, which is enough because AddCommandRecord calls it before
    // the public function returns.
    return [title](AERecord* record) -> OSStatus {
        if (!title)
            return paramErr;
        // Byte 0 of a Pascal string is its length: for "Open" it is 4, and the text starts at byte
        // 1.
        return AEPutKeyPtr(record, keyContextualMenuName, typeChar, title + 1, title[0]);
    };
}

std::function<OSStatus(AERecord*)> CFStringTitle(CFStringRef title)
{
    return [title](AERecord* record) { return AEPutCFStringKey(record, keyContextualMenuName, title); };
}

} // namespace

OSStatus AddContextualMenuCommand(const unsigned char* title, int32_t commandID, AEDescList* commandList)
{
    return AddCommandRecord(PascalTitle(title), commandID, nullptr, commandList);
}

OSStatus AddContextualMenuCommandCFString(CFStringRef title, int32_t commandID, AEDescList* commandList)
{
    return AddCommandRecord(CFStringTitle(title), commandID, nullptr, commandList);
}

OSStatus AddContextualMenuHierarchicalCommandList(const unsigned char* title, int32_t commandID,
                                                  const AEDescList* submenuCommands, AEDescList* commandList)
{
    return AddCommandRecord(PascalTitle(title), commandID, submenuCommands, commandList);
}

OSStatus AddContextualMenuHierarchicalCommandListCFString(CFStringRef title, int32_t commandID,
                                                          const AEDescList* submenuCommands, AEDescList* commandList)
{
    return AddCommandRecord(CFStringTitle(title), commandID, submenuCommands, commandList);
}
