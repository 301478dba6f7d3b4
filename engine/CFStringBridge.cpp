/*
 * Copies text between CF strings and Qt strings as UTF-16 code units, without any re-encoding.
 */
#include "engine/CFStringBridge.h"

QString QStringFromCFString(CFStringRef string)
{
    if (!string)
        return QString();
    // The length is passed explicitly, so the text is not cut at an embedded zero character.
    return QString(reinterpret_cast<const QChar*>(CFStringGetCharactersPtr(string)),
                   static_cast<qsizetype>(CFStringGetLength(string)));
}

CFStringRef CFStringCreateWithQString(const QString& text)
{
    return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(text.utf16()), text.size());
}

CFMutableStringRef CFStringCreateMutableWithQString(const QString& text)
{
    // A maximum length of 0 means the string may grow without a fixed limit.
    CFMutableStringRef string = CFStringCreateMutable(nullptr, 0);
    if (string)
        CFStringAppendCharacters(string, reinterpret_cast<const UniChar*>(text.utf16()), text.size());
    return string;
}

void CFStringReplaceAllWithQString(CFMutableStringRef target, const QString& text)
{
    CFStringRef value = CFStringCreateWithQString(text);
    CFStringReplaceAll(target, value);
    CFRelease(value);
}
