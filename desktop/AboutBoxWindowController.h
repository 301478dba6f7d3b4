// The About window shared by the desktop programs: the application's version, link buttons, its
// own update check, and the plain functions the programs call to show it, to present a
// new-version answer and to open the user guide.
//
// At most one About box exists: ShowAboutBoxWindow makes it on demand and it frees itself when
// its window closes, so the next call builds a fresh one. It names the program whose string table
// it shows: the title "kAboutBoxTitleKey" with "kApplicationNameKey", the name, and the text
// "kAboutBoxInfoKey" (the form's texts stand in without a table).
#pragma once

#include "desktop/ProductUpdateCheck.h"
#include "desktop/ProductUpdateCheckResponse.h"
#include "desktop/WindowController.h"

#include <QString>

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QProgressBar;

class AboutBoxWindowController : public WindowController, public ProductUpdateCheckDelegateProtocol
{
  public:
    // The one About box, made when there is none.
    static std::shared_ptr<AboutBoxWindowController> aboutBoxWindowController();
    // The one About box, or null when none is open (no window is made).
    static std::shared_ptr<AboutBoxWindowController> currentAboutBox();

    ~AboutBoxWindowController() override;
    QString className() const override { return QStringLiteral("AboutBoxWindowController"); }
    QString windowNibName() const override { return QStringLiteral("AboutBoxWindowController"); }

    // Puts the application version into the version field.
    void loadPanelInfo();
    // Opens the http(s) URL a link button carries in its "alternateTitle" property; anything else
    // opens nothing.
    void goToURLButtonClicked(QAbstractButton* sender);
    // Starts the box's own update check (replacing an earlier one); a check that cannot be sent
    // shows kUpdateCheckFailedKey with its status.
    void checkForUpdateButtonClicked();
    void productUpdateCheckComplete(int32_t status, std::shared_ptr<ProductUpdateCheckResponse> response) override;
    // End of the new-version question: 1 opens the download URL, 0 the information URL.
    void sheetDidEnd(int returnCode, const std::shared_ptr<ProductUpdateCheckResponse>& response);
    // Ends the check and closes the window.
    void doneButtonClicked();
    // Lets go of the box (on the next turn of the event loop) and allows the close.
    bool windowShouldClose() override;

    QLabel* versionField() const { return _textFieldVersion; }
    QLabel* statusField() const { return _textFieldStatus; }
    QProgressBar* progressIndicator() const { return _progressIndicator; }
    ProductUpdateCheck* productUpdateCheck() const { return _productUpdateCheck.get(); }

  protected:
    AboutBoxWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;

  private:
    QLabel* _textFieldVersion = nullptr;
    QLabel* _textFieldStatus = nullptr;
    QProgressBar* _progressIndicator = nullptr;
    std::shared_ptr<ProductUpdateCheck> _productUpdateCheck;
};

// Shows the About box centred and returns it.
std::shared_ptr<AboutBoxWindowController> ShowAboutBoxWindow(QObject* sender);

// The new-version question of an update check: its title kNewVersionAvailableKey with the
// version, its text the reply's detail (shown as it stands), buttons kDownloadButtonTitle,
// kMoreInformationButtonTitle and kCancelKey. -2 without a response. With a window and an end
// function, the question is asked on the window, the end function gets the answer and the
// response, and 0 is returned; otherwise the answer opens the download (1) or information (0) URL
// itself and is returned.
using ProductUpdateResponseDidEnd =
    std::function<void(int returnCode, const std::shared_ptr<ProductUpdateCheckResponse>& response)>;
int PresentProductUpdateResponse(QObject* ignored, const std::shared_ptr<ProductUpdateCheckResponse>& response,
                                 QWidget* window, const ProductUpdateResponseDidEnd& didEnd);
// Opens a reply's link when it is an http or https URL; false otherwise (nothing opened).
bool OpenProductUpdateURL(const QString& url);

// The main program's user guide.
inline constexpr char kUserGuideFileName[] = "UserGuide.html";

// A guide (a plain file name): installed in <prefix>/share/korvane/ beside the program's bin/
// folder, else the source tree's copy in docs/; empty when neither exists.
QString HelpFilePath(const QString& fileName = QString::fromLatin1(kUserGuideFileName));
// Replaces the place HelpFilePath looks (tests); a null string restores the search.
void SetHelpFilePathForTesting(const QString& path);
// The guide of the running program, which the About box's guide button opens: the one its string
// table names under "kHelpFileNameKey" (the companion's), else the user guide.
QString ApplicationHelpFileName();
// Opens the guide with the workspace; when it is missing, writes
// "failed to find the help file for this localization!" to the system log.
void ShowHelpFile(const QString& fileName = ApplicationHelpFileName());
// Opens the guide at `path` with the workspace; when nothing could open it (no web browser), a
// message names the guide's path. Whether it was opened.
bool OpenHelpFileAtPath(const QString& path);

// The version the programs show and compare: the application's version when set, else the
// version the project was built as.
QString ApplicationVersionString();
