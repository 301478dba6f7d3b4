// MediaFileToolFindAndReplace: replaces text inside the text fields of every file of a run, and
// whole values of its number fields, as its MediaFileToolPreferences say (sourceFolderPath,
// searchText, searchNumbers, findString, replaceString, ignoreCase). Only files in which something
// was replaced are saved; the others report kSkipErr, so they are neither counted as errors nor
// listed among the results.
//
// Threads: processFile runs on the run's thread and only reads the preferences.
#pragma once

#include <QString>

#include <memory>

#include "engine/MediaFileTool.h"
#include "tags/MediaFile.h"

class MediaFileToolPreferences;

class MediaFileToolFindAndReplace : public MediaFileTool
{
  public:
    // A new tool with these preferences and this delegate (not owned).
    static std::shared_ptr<MediaFileToolFindAndReplace>
    mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                 MediaFileToolDelegateProtocol* delegate);

    QString className() const override { return QStringLiteral("MediaFileToolFindAndReplace"); }
    QString friendlyName() const override;

    // The text fields searched, in order (album, artist, comment, composer, encoder, genre,
    // involved people, lyrics, title, grouping, then ISRC to author).
    static const MediaFileDataID kTextDataIDs[];
    static const int kTextDataIDCount;
    // The number fields searched, in order (year, track number, total tracks, BPM, disc number,
    // total discs).
    static const MediaFileDataID kNumberDataIDs[];
    static const int kNumberDataIDCount;

    // The number a find or replace text stands for: leading white space skipped, the longest
    // leading decimal number (sign, digits, fraction, exponent) taken, 0 when there is none.
    static double numberValue(const QString& text);

    // Whole-value replacement in one number field: true when the field held exactly the find
    // number (and not already the replace number) and the replace number was written.
    bool doSearchAndReplaceForIntegerDataID(MediaFileDataID dataID, MediaFileRef ref) const;
    // Replacement of every occurrence of the find text inside one text field: true when the
    // field held it and the new text was written. An empty find text matches nothing.
    bool doSearchAndReplaceForStringDataID(MediaFileDataID dataID, MediaFileRef ref) const;
    // Every text field (when text is searched), then every number field (when numbers are); true
    // when at least one changed.
    bool searchAndReplaceMediaFileRef(MediaFileRef ref) const;

    bool prepTool() override;
    // kPathErr without a path; the open error; kSkipErr when nothing matched; else the save's
    // status.
    int processFile(QString* path) override;

  protected:
    MediaFileToolFindAndReplace() = default;
};
