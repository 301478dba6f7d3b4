/*
 * Forwards questions about the live keyboard to an installed table of function pointers, with a
 * neutral answer (no keys, zero, false) when the table or the entry is null.
 */
#include "utility/plat/Events.h"

#include <cstring>

namespace
{
const KeyboardStateHook* gHook = nullptr;
}

void SetKeyboardStateHook(const KeyboardStateHook* hook)
{
    // The pointer is kept, not a copy: the table must outlive its use.
    gHook = hook;
}

const KeyboardStateHook* GetKeyboardStateHook()
{
    return gHook;
}

void GetKeys(KeyMapByteArray keys)
{
    std::memset(keys, 0, sizeof(KeyMapByteArray));
    if (gHook && gHook->getKeys)
        gHook->getKeys(keys);
}

uint16_t GetCurrentEventModifiers()
{
    return gHook && gHook->currentModifiers ? gHook->currentModifiers() : 0;
}

bool CheckEventQueueForUserCancel()
{
    return gHook && gHook->userCancelPending && gHook->userCancelPending();
}

uint32_t KeyTranslate(uint16_t keyCodeAndModifiers, uint32_t* deadKeyState)
{
    if (gHook && gHook->translateKey)
        return gHook->translateKey(keyCodeAndModifiers, deadKeyState);
    return 0;
}
