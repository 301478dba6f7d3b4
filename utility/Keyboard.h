// Keyboard state tests, key-event tests and the in-place conversion between ISO 8859-1 and
// Mac OS Roman text.
#pragma once

#include "utility/plat/Events.h"

#include <cstdint>

// Declares the key tests and text converters along with two tables that have one entry for each
// byte value, so an unsigned byte can index them directly. The converters get a pointer and a
// length, so the text needs no terminator, and they report no new length.
extern const uint8_t kLatin1ToMacTable[256];
extern const uint8_t kMacToLatin1Table[256];

bool IsModifierKeyDown(uint16_t mask);
bool IsShiftKeyDown();
bool IsCapsLockKeyDown();
bool IsOptionKeyDown();
bool IsControlKeyDown();
bool IsAnyKeyDown();
bool IsKeyPressed(uint16_t keyCode);
bool IsKeyPressedFast(const KeyMapByteArray keyMap, uint16_t keyCode);

bool IsEscapeKeyEvent(const EventRecord* event);
bool IsCancelEvent(const EventRecord* event);
bool IsCommandKey(char character, const EventRecord* event);
int8_t GetUnmodifiedEventChar(const EventRecord* event);
bool CheckEventQueueForUserCancelCompat();
bool IsEditKey(uint16_t character, uint16_t keyCodePart, uint16_t modifiers);
int8_t GetHexKeyValue(int8_t character);

void Latin1ToMacText(void* text, uint32_t length);
void MacToLatin1Text(void* text, uint32_t length);
