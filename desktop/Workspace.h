// The desktop's shared workspace: opens web links and files with the user's default
// applications. The programs use the QDesktopServices workspace; tests install a recording one.
// Code opens links and files through Workspace::sharedWorkspace(), never through
// QDesktopServices directly.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class Workspace
{
  public:
    virtual ~Workspace() = default;

    // Opens the URL with its default handler; false when nothing could open it.
    virtual bool openURL(const QUrl& url) = 0;
    // Opens the file with its default application; false when nothing could open it.
    virtual bool openFile(const QString& path) = 0;

    // True for URLs that may be handed to a web browser: http and https with a host.
    static bool isWebURL(const QUrl& url);

    // The process-wide workspace; a DesktopServicesWorkspace until another is installed. Not
    // owned; nullptr restores the default.
    static Workspace* sharedWorkspace();
    static void setSharedWorkspace(Workspace* workspace);
};

class DesktopServicesWorkspace : public Workspace
{
  public:
    bool openURL(const QUrl& url) override;
    bool openFile(const QString& path) override;
};

// Remembers what was opened instead of opening it (tests).
class RecordingWorkspace : public Workspace
{
  public:
    bool openURL(const QUrl& url) override
    {
        openedURLs.append(url);
        return answer;
    }
    bool openFile(const QString& path) override
    {
        openedFiles.append(path);
        return answer;
    }

    QList<QUrl> openedURLs;
    QStringList openedFiles;
    bool answer = true;
};
