// Appending one command to the command list a file manager hands to ExamineContext: an
// Apple-event record with the title under 'pnam' ('TEXT' for Pascal titles, 'utxt' for
// CFString titles) and the command ID under 'cmcd' ('long'), or, in the hierarchical forms
// with a submenu that holds items, the submenu list under 'cmsb' instead. The list gets a copy;
// after an error it holds what it held before.
#pragma once

#include "utility/plat/AppleEvents.h"
#include "utility/plat/CoreFoundation.h"

enum : AEKeyword {
    keyContextualMenuName = 0x706E616D,      // 'pnam'
    keyContextualMenuCommandID = 0x636D6364, // 'cmcd'
    keyContextualMenuSubmenu = 0x636D7362,   // 'cmsb'
};

OSStatus AddContextualMenuCommand(const unsigned char* title, int32_t commandID, AEDescList* commandList);
OSStatus AddContextualMenuCommandCFString(CFStringRef title, int32_t commandID, AEDescList* commandList);
OSStatus AddContextualMenuHierarchicalCommandList(const unsigned char* title, int32_t commandID,
                                                  const AEDescList* submenuCommands, AEDescList* commandList);
OSStatus AddContextualMenuHierarchicalCommandListCFString(CFStringRef title, int32_t commandID,
                                                          const AEDescList* submenuCommands, AEDescList* commandList);
