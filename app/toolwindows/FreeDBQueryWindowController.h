// The CD-database tagger: the window lists the audio files of a disc, searches an online CD
// database by words, lists the hits, looks up the disc the user picks and shows its track list,
// lines the files up with the checked tracks, and writes the album-wide fields and, file by file,
// the track titles, artists and numbers in one Data Changer run under the progress sheet.
//
// The window owns at most one query: a new search or lookup detaches the old query first, so that
// a late answer to an abandoned request never reaches the window.
#pragma once

#include "app/online/FreeDBQuery.h"
#include "app/shell/WindowFactories.h"
#include "app/toolwindows/ToolWindowFrame.h"
#include "desktop/DragAndDropBox.h"
#include "desktop/FileListingTableView.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class AlternatingTableView;
class GenreComboBox;
class MediaFileImageView;
class ObjectTableDataSource;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace Ui
{
class FreeDBQueryWindowController;
}

// The title given to unchecked tracks in the lists handed to the Data Changer.
inline constexpr char kFreeDBSkipTrackMarker[] = "<<<<<SKIP>>>>>";

class FreeDBQueryWindowController : public ToolWindowFrame,
                                    public FreeDBQueryDelegateProtocol,
                                    public FileListingMessageTarget,
                                    public FreeDBQueryWindow
{
  public:
    static std::shared_ptr<FreeDBQueryWindowController> make();
    ~FreeDBQueryWindowController() override;
    QString className() const override { return QStringLiteral("FreeDBQueryWindowController"); }
    QString windowNibName() const override { return QStringLiteral("FreeDBQueryWindowController"); }

    void windowWillClose() override;

    // Searching and looking up.
    void performQueryButtonClicked();
    // The hits table's selection: looks up the selected hit.
    void albumSelectionDidChange();
    void freeDBQuerySearchResults(FreeDBQuery*, long status, FreeDBQueryResponseRef response) override;
    void freeDBQuerySearchComplete(FreeDBQuery*, long status, FreeDBQueryResponseRef response) override;
    void freeDBQueryLookupComplete(FreeDBQuery*, long status, FreeDBQueryResponseRef response) override;

    // The files.
    void addFilesArrayToTable(const QStringList& paths) override;
    void fileListContentsChanged(FileListingTableView*) override;
    void trackListingCheckBoxChanged();
    // Gives the file table the numbers of the checked tracks.
    void trackListingCheckBoxChangedDelayed();
    // The 1-based numbers of the checked tracks, in row order; empty without tracks.
    QVariantList getRowsWithSelectedCheckBoxes() const;
    // Lines the files up with the tracks by their simplified names.
    void smartSort();
    // Lower case, letters only.
    static QString simplifyName(const QString& string);

    void popUpChangedCase();
    void popUpChangedRemoveSpace();

    // Artwork.
    void buttonClickedFindArtworkOnInternet();
    void artworkSelectionDidEndSelector(const QString& imagePath);
    void buttonClickedAddArtworkClicked();
    void buttonClickedClearArtworkClicked();

    // Writes the files.
    void buttonClickedUpdateFilesWithCurrentTitleInfo();

    // Outlets (tests, screenshots).
    QLineEdit* albumField() const { return _textFieldAlbum; }
    QLineEdit* yearField() const { return _textFieldYear; }
    QLineEdit* bpmField() const { return _textFieldBPM; }
    QLineEdit* discNumberField() const { return _textFieldDiscNumber; }
    QLineEdit* totalDiscsField() const { return _textFieldTotalDiscs; }
    GenreComboBox* genreComboBox() const { return _comboBoxGenre; }
    QLineEdit* searchField() const { return _textFieldSearchExpression; }
    QLabel* statusLine() const { return _textFieldStatus; }
    QPushButton* searchButton() const { return _searchButton; }
    QComboBox* criteriaPopUp() const { return _popUpButtonCriteria; }
    QComboBox* compilationPopUp() const { return _popUpButtonCompilation; }
    QComboBox* id3v1PopUp() const { return _popUpButtonID3v1; }
    QComboBox* id3v2PopUp() const { return _popUpButtonID3v2; }
    QComboBox* serverPopUp() const { return _popUpButtonServer; }
    QComboBox* changeCasePopUp() const { return _popUpButtonChangeCase; }
    QComboBox* removeSpacePopUp() const { return _popUpButtonRemoveSpace; }
    QCheckBox* changeCaseCheckBox() const { return _checkBoxChangeCase; }
    QCheckBox* removeSpaceCheckBox() const { return _checkBoxRemoveSpace; }
    QCheckBox* updateTotalTrackCountCheckBox() const { return _checkBoxUpdateTotalTrackCount; }
    QTabWidget* discInformationTabs() const { return _tabViewDiscInformation; }
    FileListingTableView* fileTable() const { return _fileListingTableView; }
    AlternatingTableView* trackTable() const { return _diskDetailTableView; }
    AlternatingTableView* albumTable() const { return _albumTableView; }
    ObjectTableDataSource* trackData() const { return _diskDetailTableViewDataSource; }
    ObjectTableDataSource* albumData() const { return _albumTableViewDataSource; }
    MediaFileImageView* artworkView() const { return _imageViewArtwork; }
    std::shared_ptr<FreeDBQuery> query() const { return _freeDBQuery; }

  protected:
    FreeDBQueryWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool resultsWindowWanted() const override { return true; }
    QString resultsWindowTitle() const override;
    std::shared_ptr<MediaFileTool> makeTool() override;

  private:
    void setStatus(const QString& text);
    void showFailure(long status);
    void setBusy(bool busy);
    // Detaches the current query and makes a new one for the server pop-up's service.
    void replaceQuery();
    void appendHits(const FreeDBQueryResponseRef& response);
    // Applies a text function to the track titles and artists, the album and the genre.
    void applyToShownTexts(bool enabled, const std::function<OSStatus(QString*)>& apply);

    std::unique_ptr<Ui::FreeDBQueryWindowController> _ui;
    QLineEdit* _textFieldAlbum = nullptr;
    QLineEdit* _textFieldYear = nullptr;
    QLineEdit* _textFieldBPM = nullptr;
    GenreComboBox* _comboBoxGenre = nullptr;
    QTabWidget* _tabViewDiscInformation = nullptr;
    QLineEdit* _textFieldSearchExpression = nullptr;
    QLabel* _textFieldStatus = nullptr;
    QPushButton* _searchButton = nullptr;
    QProgressBar* _progressIndicator = nullptr;
    FileListingTableView* _fileListingTableView = nullptr;
    AlternatingTableView* _diskDetailTableView = nullptr;
    AlternatingTableView* _albumTableView = nullptr;
    QComboBox* _popUpButtonCriteria = nullptr;
    QComboBox* _popUpButtonCompilation = nullptr;
    QComboBox* _popUpButtonID3v1 = nullptr;
    QComboBox* _popUpButtonID3v2 = nullptr;
    QComboBox* _popUpButtonServer = nullptr;
    QLineEdit* _textFieldDiscNumber = nullptr;
    QLineEdit* _textFieldTotalDiscs = nullptr;
    MediaFileImageView* _imageViewArtwork = nullptr;
    QComboBox* _popUpButtonChangeCase = nullptr;
    QComboBox* _popUpButtonRemoveSpace = nullptr;
    QCheckBox* _checkBoxChangeCase = nullptr;
    QCheckBox* _checkBoxRemoveSpace = nullptr;
    QCheckBox* _checkBoxUpdateTotalTrackCount = nullptr;
    std::shared_ptr<FreeDBQuery> _freeDBQuery;
    QVariantMap _currentTitleDictionary;
    ObjectTableDataSource* _albumTableViewDataSource = nullptr;
    ObjectTableDataSource* _diskDetailTableViewDataSource = nullptr;
};
