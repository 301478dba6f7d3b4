// The Convert Filenames to Data window: a source folder, what the names of up to four folders
// above each file fill (a field, or a regular expression of that level's own, asked for in a
// sheet), how the file's own name is split (common layouts or a regular expression and replace
// template, with the editor and the presets), and the overwrite, Finder-comment and total-tracks
// choices. A run tags the files with the Convert Filenames to Data tool.
//
// The folder levels' own expressions are kept in the user default
// "ConvertFilenames.folderExpressions": [{"index": level 0-3, "search", "replace"}, ...].
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"

#include <QDialog>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <memory>
#include <optional>

namespace Ui
{
class ConvertFilenamesToDataWindowController;
}

class MediaFileToolPreferences;
class RegularExpressionEditorWindowController;

inline constexpr char kConvertFilenamesFolderExpressionsKey[] = "ConvertFilenames.folderExpressions";

class ConvertFilenamesToDataWindowController : public ToolWindowFrame
{
  public:
    // Tags of the file-name pop-up's items.
    enum : int {
        kFileNameIsTitle = 2,
        kFileNameArtistThenTitle = 3,
        kFileNameTitleThenArtist = 4,
        kFileNameCustom = 5,
    };
    // The tag of a folder pop-up's own-expression item.
    static constexpr int kFolderCustomExpression = 10;

    static std::shared_ptr<ConvertFilenamesToDataWindowController> make();
    ~ConvertFilenamesToDataWindowController() override;
    QString className() const override { return QStringLiteral("ConvertFilenamesToDataWindowController"); }
    QString windowNibName() const override { return QStringLiteral("ConvertFilenamesToDataWindowController"); }
    bool toolSupportsSavingAsPreferenceObject() const override { return true; }

    // Black texts, empty status; then the source must be an existing folder (a file is refused,
    // nothing is logged), and a custom file-name split needs both expressions (the missing one's
    // label turns red).
    bool isToolSetupValid() override;
    std::shared_ptr<MediaFileToolPreferences> getPrefObjectForControls() const;
    // The levels with their own expression, each with its level as "index".
    QVariantList buildFolderExpressionsArray() const;
    void restoreFolderExpressions();
    void saveFolderExpressions() const;

    // The folder-level sheet: OK ends it with 1, Cancel with 0.
    void expressionSheetCancel();
    void expressionSheetOK();
    void expressionSheetDidEnd(int returnCode, QComboBox* folderPopUp);
    // A folder pop-up's choice: the own-expression item opens the sheet, any other drops the
    // level's expression.
    void folderPopUpChanged(QComboBox* folderPopUp);
    void expressionPopUpChanged();
    // The file-name pop-up enables the custom controls exactly for the custom choice.
    void controlChanged(QObject* sender);
    void regexExpressionDesignerOKClicked(const QString& searchExpression, const QString& replaceExpression);
    void regexDesignerButtonClicked();
    void windowWillClose() override;

    // The code letter of the pop-up's selected item appended to `string`.
    static void appendHierarchyPopUpSelectedValue(const QComboBox* folderPopUp, QString* string);
    // The file-name choice's pair; null for a choice that does not split the name and for custom.
    static QString getReplaceExpressionForPopup(const QComboBox* popUp);
    static QString getSearchExpressionForPopup(const QComboBox* popUp);

    // The level's own expression {"search", "replace"} (empty when it has none).
    QVariantMap folderExpression(int level) const;
    QDialog* expressionSheet() const { return _expressionSheet; }
    QLineEdit* expressionSearchTextField() const { return _expressionSearchTextField; }
    QLineEdit* expressionReplaceTextField() const { return _expressionReplaceTextField; }
    // The regular-expression editor while its sheet is up, else null.
    std::shared_ptr<RegularExpressionEditorWindowController> regexEditor() const { return _regexEditor.lock(); }

  protected:
    ConvertFilenamesToDataWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool resultsWindowWanted() const override;
    QString resultsWindowTitle() const override;
    std::shared_ptr<MediaFileTool> makeTool() override;

  private:
    void makeExpressionSheet();
    QComboBox* folderPopUp(int level) const;

    std::unique_ptr<Ui::ConvertFilenamesToDataWindowController> _ui;
    QPointer<QDialog> _expressionSheet;
    QPointer<QLineEdit> _expressionSearchTextField;
    QPointer<QLineEdit> _expressionReplaceTextField;
    QPointer<QComboBox> _expressionSheetPopUp; // the folder pop-up the sheet is up for
    std::array<std::optional<QVariantMap>, 4> _folderPopupDicts;
    std::array<int, 4> _folderPopupPrevs{{0, 0, 0, 0}};
    std::weak_ptr<RegularExpressionEditorWindowController> _regexEditor;
};
