// The korvane command line: reads its arguments, fills the settings of one tool run, runs the
// Data Changer or the Finder synchronously with a console delegate, prints one line per
// processed file and a closing total.
#pragma once

#include "engine/MediaFileTool.h"
#include "tags/MediaFile.h"

#include <QStringList>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

// The console delegate: prints "[Tool] changed: NAME", "[Tool] found: NAME" or
// "[Tool] error: NAME" per file and "[Tool] done. total errors = N" at the end of the list,
// then ends the process (through an injectable hook, so tests can run it in-process) with the
// run's exit status (exitStatus()), so that a script calling the tool learns of a failure. A
// source that leads nowhere or cannot be listed counts as an error, with its cause on standard
// error; so does a file the Data Changer left as it was because its tag cannot hold a number
// asked for (kNumberNotHeldErr).
class MediaFileToolDelegate : public MediaFileToolDelegateProtocol
{
  public:
    explicit MediaFileToolDelegate(FILE* out = stdout);

    void toolStarting(MediaFileTool*) override {}
    // A run whose list of files could not be built ends here without a list end: it prints why
    // (to standard error) and the closing total, and fails.
    void toolEnded(MediaFileTool* tool) override;
    void toolBuildListEnded(MediaFileTool*) override {}
    int toolBuildListStarting(MediaFileTool* tool) override { return stopIfInterrupted(tool); }
    int toolBuildListUpdated(MediaFileTool* tool) override { return stopIfInterrupted(tool); }
    int toolProcessListStarting(MediaFileTool* tool) override { return stopIfInterrupted(tool); }
    int toolPreProcessFile(MediaFileTool* tool) override { return stopIfInterrupted(tool); }
    int toolProcessListUpdated(MediaFileTool* tool) override { return stopIfInterrupted(tool); }
    int toolProcessFile(MediaFileTool* tool) override;
    void toolProcessListEnded(MediaFileTool* tool) override;

    void setTool(std::shared_ptr<MediaFileTool> tool) { tool_ = std::move(tool); }
    // The source as the command line gave it, which a failure of the run's source is told by.
    void setSource(const QString& source) { source_ = source; }
    std::shared_ptr<MediaFileTool> tool() const { return tool_; }
    unsigned long errorCount() const { return errorCount_; }
    // 128 + the signal when the run was interrupted (129 for SIGHUP, 130 for SIGINT, 143 for SIGTERM), else 1
    // when it counted an error, else 0.
    int exitStatus() const;
    // Called with the exit status when the list has ended; the default ends the process.
    void setEndProcess(std::function<void(int)> endProcess) { endProcess_ = std::move(endProcess); }
    bool ended() const { return ended_; }

  private:
    // After an interrupting signal: the run stops after the file in hand.
    int stopIfInterrupted(MediaFileTool* tool);
    // A source that was not there, or could not be listed, counts as an error and is told on
    // standard error, in words and by its path.
    void countSourceFailure(MediaFileTool* tool);

    FILE* out_;
    std::shared_ptr<MediaFileTool> tool_;
    std::shared_ptr<MediaFileToolPreferences> preferences_;
    QString source_;
    unsigned long errorCount_ = 0;
    // The file in hand when a signal stopped the run in its middle (a read given up), else empty.
    QString stoppedIn_;
    bool ended_ = false;
    std::function<void(int)> endProcess_;
};

// SIGINT, SIGTERM and SIGHUP (a closed terminal) no longer end the program at once: the run stops after the file in
// hand (a file is never left half written, nor a temporary beside it), prints its total and exits with 128 + the
// signal. A read or write of the file in hand that the file system keeps interrupting gives up (korvane::
// AskProcessToStop): that file is left as it was, with no error line. Installed by the program, not by KorvaneMain
// (tests run that in-process).
void InstallInterruptHandlers();
// The signal that interrupted the program; 0 when none did.
int InterruptSignal();

// Exit statuses: 0 the run went well, 1 it met an error (a file, or its source), 2 the command
// line was wrong and nothing was opened; 128 + the signal when interrupted.
inline constexpr int kExitRunFailed = 1;
inline constexpr int kExitUsage = 2;

// The status of a file the run does not touch because a link leads it out of the source
// folder (the file's line is an error line).
inline constexpr int kLinkLeadsOutErr = kPathErr;

// The command line as one walk over it reads it (ReadCommandLine). Element 1 is the source,
// whatever it looks like; every later element is an option of the table or the value right after
// an option that takes one (whatever that value looks like). Anything else, and an option given
// twice, refuses the whole line.
struct CommandLine {
    // A field to change or find, with its value; in the order of the option table, integers first.
    struct Field {
        MediaFileDataID dataID = 0;
        bool integer = false;
        int32_t number = 0; // the leading decimal integer of the text, for an integer field
        QString text;
    };

    QString source;
    bool help = false; // "-h" anywhere, also as an option's value: only the usage text is printed
    bool changer = false;
    bool finder = false;
    bool rearrange = false;
    bool moveArticlesToFront = false;
    bool ignore = false; // pass over files that are not media files
    std::vector<Field> fields;
    // "-v": the ID3 versions its value names for the tool that runs: the Data Changer's update
    // option bits, or the ID3v1 and ID3v2 versions the Finder compares (0 for none).
    bool versionsGiven = false;
    uint32_t changerVersionBits = 0;
    int32_t finderV1 = 0, finderV2 = 0;
    // "-m": the Finder's search type (0 every test must match, 1 any) and exact comparison.
    bool matchGiven = false;
    int32_t searchType = 0;
    bool exactMatch = false;
    // Why the line runs nothing (a word that is no option, a value missing or one its option
    // cannot take, no tool, nothing to change), as the line told on standard error; empty when
    // the line runs its tool (or prints the usage text).
    QByteArray refusal;
};
CommandLine ReadCommandLine(const QStringList& arguments);

// Prints the usage text.
void usage(FILE* out = stdout);
// Runs the tool the command line chooses.
void ArgumentDispatcher(const CommandLine& line, MediaFileToolDelegate* delegate, FILE* out = stdout);
void DoDataChanger(const CommandLine& line, MediaFileToolDelegate* delegate);
void DoFinder(const CommandLine& line, MediaFileToolDelegate* delegate, FILE* out = stdout);
// The whole program (arguments[0] is the program, arguments[1] the source): the banner, then the
// usage text (exit status 0) for "-h"; for a line that runs nothing (its refusal) the reason and
// the usage text on standard error and kExitUsage, with no file opened; else the delegate's
// exitStatus() (a run normally ends the process from the delegate with that status first).
// `delegateSetup`, when given, adjusts the console delegate before the run (tests).
int KorvaneMain(const QStringList& arguments, FILE* out = stdout,
                const std::function<void(MediaFileToolDelegate*)>& delegateSetup = nullptr);
