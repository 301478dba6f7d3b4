/*
 * Answers script calls without running anything. Both runners go through RunScript, which checks
 * the text type and then reports that no component can be opened. The typed getters still call a
 * runner, drop its status and return the empty value of their kind, while AppleScriptRun passes
 * the status on.
 */
#include "desktop/AppleScript.h"

namespace {

// Both runners stop here: with no scripting component on this system, the status is the one the
// platform gave when the component could not be opened, after the text type is checked.
OSStatus RunScript(DescType textType, DescType)
{
    // The type is checked first, so a wrong one gives paramErr and not the component error.
    // AppleScriptRun passes typeChar and therefore returns -6736. The result type has no
    // influence.
    if (textType != typeChar && textType != typeUnicodeText)
        return paramErr;
    return errOSACantOpenComponent;
}

}  // namespace

void AppleScriptExecute(const QString&, AEDesc*, DescType textType) { (void)RunScript(textType, typeWildCard); }

OSStatus AppleScriptExecuteWithResult(const QString&, AEDesc*, DescType textType, DescType resultType)
{
    return RunScript(textType, resultType);
}

QByteArray AppleScriptCopyResultData(const char* script, uint32_t)
{
    // A null script counts as an empty text here and in the other functions that take a C string.
    AppleScriptExecute(QString::fromUtf8(script ? script : ""), nullptr, typeChar);
    return {};
}

QStringList AppleScriptCopyResultStringList(const char* script)
{
    (void)AppleScriptExecuteWithResult(QString::fromUtf8(script ? script : ""), nullptr, typeChar, typeAEList);
    return {};
}

Handle AppleScriptCopyResultAlias(const QString& script, DescType textType)
{
    (void)AppleScriptExecuteWithResult(script, nullptr, textType, typeAlias);
    // There is no handle, so the caller has nothing to dispose.
    return nullptr;
}

QString AppleScriptCopyResultString(const QString& script, DescType textType)
{
    (void)AppleScriptExecuteWithResult(script, nullptr, textType, typeUnicodeText);
    return {};
}

uint32_t AppleScriptGetResultEnum(const char* script)
{
    (void)AppleScriptExecuteWithResult(QString::fromUtf8(script ? script : ""), nullptr, typeChar, typeEnumerated);
    return 0;
}

int32_t AppleScriptGetResultLong(const char* script)
{
    (void)AppleScriptExecuteWithResult(QString::fromUtf8(script ? script : ""), nullptr, typeChar, typeSInt32);
    return 0;
}

OSStatus AppleScriptRun(const char* script)
{
    return AppleScriptExecuteWithResult(QString::fromUtf8(script ? script : ""), nullptr, typeChar, typeWildCard);
}
