/*
 * Turns the state of the user-defaults store's file into a message for the user and shows it
 * through the shared prompter. An empty text means there is nothing to tell, and no alert is
 * shown.
 */
#include "desktop/SettingsFile.h"

#include "desktop/LocalizedStrings.h"
#include "desktop/Prompter.h"
#include "engine/NativePaths.h"
#include "engine/UserDefaults.h"

QString SettingsFileProblemText(const UserDefaults& store)
{
    const QString file = PathDisplayText(store.filePath());
    switch (store.fileFound()) {
    case UserDefaults::FileFound::kRead:
    case UserDefaults::FileFound::kMissing:
        return {};
    case UserDefaults::FileFound::kUnread: {
        // A read the system failed has its number; any other status its own sentence.
        const OSStatus status = store.loadStatus();
        const QString cause = status > 0 ? ReadFailureSentence(status)
                                         : MessageWithStatusCause(QString(), status, StatusCauseUse::kRead).trimmed();
        // Both values go in with one arg() call, so a "%1" or "%2" inside the file's name is not
        // taken for a placeholder.
        return LocalizedString("kSettingsFileNotReadKey").arg(file, cause);
    }
    case UserDefaults::FileFound::kUnusable:
        // Without a set-aside path the message can only say that the file was not used.
        if (const QString aside = store.setAsidePath(); !aside.isEmpty())
            return LocalizedString("kSettingsFileSetAsideKey").arg(file, PathDisplayText(aside));
        return LocalizedString("kSettingsFileNotUsedKey").arg(file);
    }
    return {};
}

void TellSettingsFileProblem()
{
    const auto store = UserDefaults::standardUserDefaults();
    const QString text = store ? SettingsFileProblemText(*store) : QString();
    // Three empty button titles give the single "OK" button, so the answer needs no reading.
    if (!text.isEmpty())
        Prompter::sharedPrompter()->runAlert(nullptr, LocalizedString("kSettingsFileProblemTitleKey"), text, QString(),
                                             QString(), QString(), Prompter::kStyleWarning);
}

bool SettingsFileUnread()
{
    const auto store = UserDefaults::standardUserDefaults();
    return store && store->fileFound() == UserDefaults::FileFound::kUnread;
}
