// The korvane command line: reads its arguments, fills the settings of one tool run, runs the
// Data Changer or the Finder synchronously with a console delegate, prints one line per
// processed file and a closing total.
#pragma once

#include "engine/MediaFileTool.h"

#include <QStringList>

#include <cstdio>
#include <functional>
#include <memory>

// The console delegate: prints "[Tool] changed: NAME", "[Tool] found: NAME" or
// "[Tool] error: NAME" per file and "[Tool] done. total errors = N" at the end of the list,
// then ends the process (through an injectable hook, so tests can run it in-process) with
// status 1 when the run counted an error or its source could not be read or listed, else 0, so
// that a script calling the tool learns of a failure.
class MediaFileToolDelegate : public MediaFileToolDelegateProtocol
{
  public:
    explicit MediaFileToolDelegate(FILE* out = stdout);

    void toolStarting(MediaFileTool*) override {}
    // A run whose list of files could not be built ends here without a list end: it prints why
    // (to standard error) and the closing total, and fails.
    void toolEnded(MediaFileTool* tool) override;
    void toolBuildListEnded(MediaFileTool*) override {}
    int toolBuildListStarting(MediaFileTool*) override { return 0; }
    int toolBuildListUpdated(MediaFileTool*) override { return 0; }
    int toolProcessListStarting(MediaFileTool*) override { return 0; }
    int toolPreProcessFile(MediaFileTool*) override { return 0; }
    int toolProcessListUpdated(MediaFileTool*) override { return 0; }
    int toolProcessFile(MediaFileTool* tool) override;
    void toolProcessListEnded(MediaFileTool* tool) override;

    void setTool(std::shared_ptr<MediaFileTool> tool) { tool_ = std::move(tool); }
    std::shared_ptr<MediaFileTool> tool() const { return tool_; }
    unsigned long errorCount() const { return errorCount_; }
    // Whether the source path exists and can become a file reference (an unusable source
    // gives an empty list, which alone would look like success).
    void setSourceUsable(bool usable) { sourceUsable_ = usable; }
    // 1 when the run counted an error or its source was unusable, else 0.
    int exitStatus() const { return errorCount_ > 0 || !sourceUsable_ ? 1 : 0; }
    // Called with the exit status when the list has ended; the default ends the process.
    void setEndProcess(std::function<void(int)> endProcess) { endProcess_ = std::move(endProcess); }
    bool ended() const { return ended_; }

  private:
    FILE* out_;
    std::shared_ptr<MediaFileTool> tool_;
    std::shared_ptr<MediaFileToolPreferences> preferences_;
    unsigned long errorCount_ = 0;
    bool sourceUsable_ = true;
    bool ended_ = false;
    std::function<void(int)> endProcess_;
};

// The status of a file the run does not touch because a link leads it out of the source
// folder (the file's line is an error line).
inline constexpr int kLinkLeadsOutErr = kPathErr;

// Prints the usage text.
void usage(FILE* out = stdout);
// Runs the tool the arguments choose (arguments[0] is the program, arguments[1] the source).
void ArgumentDispatcher(const QStringList& arguments, MediaFileToolDelegate* delegate, FILE* out = stdout);
void DoDataChanger(const QStringList& arguments, MediaFileToolDelegate* delegate);
void DoFinder(const QStringList& arguments, MediaFileToolDelegate* delegate, FILE* out = stdout);
// The whole program: banner, usage or a tool run; returns the exit status: 0 for the banner,
// the usage and a run without a tool; else the delegate's exitStatus() (a run normally ends
// the process from the delegate with that status first).
// `delegateSetup`, when given, adjusts the console delegate before the run (tests).
int KorvaneMain(const QStringList& arguments, FILE* out = stdout,
                const std::function<void(MediaFileToolDelegate*)>& delegateSetup = nullptr);
