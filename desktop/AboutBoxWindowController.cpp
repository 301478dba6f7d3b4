/*
 * Keeps at most one About window alive and supplies the update and user guide helpers around it.
 * The shared pointer gAboutBox owns the box from the first request until the event loop turn after
 * it closes. awakeFromNib finds the form's widgets and connects the buttons, so the click handlers
 * rely on it having run. A click on the check button starts a ProductUpdateCheck, which reports to
 * productUpdateCheckComplete; that writes the status line or asks the new-version question, whose
 * answer goes through sheetDidEnd to OpenProductUpdateURL. The guide button resolves a file name
 * to a path first and then opens it through the workspace.
 */
#include "desktop/AboutBoxWindowController.h"

#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/ProgressIndicator.h"
#include "desktop/Prompter.h"
#include "desktop/Workspace.h"

#include "ui_AboutBoxWindowController.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "0.0.0"
#endif
#ifndef KORVANE_SOURCE_DOCS_DIR
#define KORVANE_SOURCE_DOCS_DIR ""
#endif

namespace
{

// Never destroyed, so that no window outlives the application object in a static destructor.
std::shared_ptr<AboutBoxWindowController>& gAboutBox = *new std::shared_ptr<AboutBoxWindowController>;
// A null string means no override; HelpFilePath tests isNull, so a non-null string that names no
// existing file makes the guide count as missing.
QString gHelpFilePathForTesting;

// The property a link button keeps its URL in.
constexpr char kAlternateTitleProperty[] = "alternateTitle";

} // namespace

QString ApplicationVersionString()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(KORVANE_VERSION) : version;
}

std::shared_ptr<AboutBoxWindowController> AboutBoxWindowController::aboutBoxWindowController()
{
    // The constructor is protected, so std::make_shared could not reach it; the pointer takes over
    // a plain new instead.
    if (!gAboutBox)
        gAboutBox = std::shared_ptr<AboutBoxWindowController>(new AboutBoxWindowController);
    return gAboutBox;
}

std::shared_ptr<AboutBoxWindowController> AboutBoxWindowController::currentAboutBox() { return gAboutBox; }

AboutBoxWindowController::AboutBoxWindowController() = default;

AboutBoxWindowController::~AboutBoxWindowController()
{
    // The check reports to this controller: end it first.
    _productUpdateCheck.reset();
}

QWidget* AboutBoxWindowController::makeWindow()
{
    // The form object only holds pointers to the widgets it creates as descendants of `made`, so
    // it may go out of scope here. awakeFromNib finds them again by object name, which ties the
    // names in the form to the outlet strings.
    auto* made = new QWidget;
    Ui::AboutBoxWindowController form;
    form.setupUi(made);
    return made;
}

void AboutBoxWindowController::awakeFromNib()
{
    _textFieldVersion = outlet<QLabel>("textFieldVersion");
    _textFieldStatus = outlet<QLabel>("textFieldStatus");
    _progressIndicator = outlet<QProgressBar>("progressIndicator");
    // No empty bar beside the status line while no check runs.
    ProgressIndicatorSetDisplayedWhenStopped(_progressIndicator, false);
    // Each widget is looked up and tested for null, so a form that lacks one of them still works
    // without that function.
    if (auto* check = outlet<QPushButton>("buttonCheckForUpdate"))
        connect(check, &QPushButton::clicked, this, [this]() { checkForUpdateButtonClicked(); });
    if (auto* done = outlet<QPushButton>("buttonDone"))
        connect(done, &QPushButton::clicked, this, [this]() { doneButtonClicked(); });
    if (auto* guide = outlet<QPushButton>("buttonUserGuide"))
        connect(guide, &QPushButton::clicked, this, []() { ShowHelpFile(ApplicationHelpFileName()); });
    // Link buttons are recognised by their property and not by name, so a new one in the form
    // needs no code here. The lambda keeps the button because the clicked signal does not say
    // which one sent it.
    for (QAbstractButton* button : window()->findChildren<QAbstractButton*>()) {
        if (button->property(kAlternateTitleProperty).isValid())
            connect(button, &QAbstractButton::clicked, this, [this, button]() { goToURLButtonClicked(button); });
    }
    // The program's name and text come from its string table (the main program's or the
    // companion's); the form's stand in without one.
    if (HasLocalizedString(QStringLiteral("kApplicationNameKey"))) {
        const QString name = LocalizedString("kApplicationNameKey");
        window()->setWindowTitle(LocalizedString("kAboutBoxTitleKey").arg(name));
        if (auto* nameField = outlet<QLabel>("textFieldName"))
            nameField->setText(name);
        // The info text has its own test: a table with a name but no info text changes the title
        // and name and leaves the form's text in place.
        if (auto* info = outlet<QTextBrowser>("textViewInfo");
            info && HasLocalizedString(QStringLiteral("kAboutBoxInfoKey")))
            info->setHtml(LocalizedString("kAboutBoxInfoKey"));
    }
    loadPanelInfo();
}

void AboutBoxWindowController::loadPanelInfo()
{
    if (_textFieldVersion)
        _textFieldVersion->setText(ApplicationVersionString());
}

void AboutBoxWindowController::goToURLButtonClicked(QAbstractButton* sender)
{
    if (!sender)
        return;
    OpenProductUpdateURL(sender->property(kAlternateTitleProperty).toString());
}

void AboutBoxWindowController::checkForUpdateButtonClicked()
{
    // The new check is created before the assignment lets go of the box's hold on an earlier one.
    // The box is passed as the delegate, which is why its destructor drops the check before
    // anything else.
    _productUpdateCheck = ProductUpdateCheck::initWithTargetURLString(ProductUpdateCheck::defaultTargetURLString(),
                                                                      this, _progressIndicator);
    // With no check object there is no status to report, so the message shows -1 in its place.
    if (!_productUpdateCheck) {
        Beep();
        if (_textFieldStatus)
            _textFieldStatus->setText(LocalizedString("kUpdateCheckFailedKey").arg(-1));
        return;
    }
    // Cleared before the start, so that the result of an earlier check does not stand beside the
    // running one and a failure message from start() is not wiped out.
    if (_textFieldStatus)
        _textFieldStatus->setText(QString());
    const OSStatus status = _productUpdateCheck->start();
    // Only a failed start writes here; after a good one the line stays empty until
    // productUpdateCheckComplete fills it.
    if (status != 0 && _textFieldStatus)
        _textFieldStatus->setText(MessageWithStatusCause(LocalizedString("kUpdateCheckFailedKey").arg(status), status,
                                                         StatusCauseUse::kRequest));
}

// An answer counts only when the status is 0 and a response came with it; everything else ends in
// the failure line. With a newer version the status line is left alone and the question is asked
// on the box's window.
void AboutBoxWindowController::productUpdateCheckComplete(int32_t status,
                                                          std::shared_ptr<ProductUpdateCheckResponse> response)
{
    if (status == 0 && response) {
        if (response->isNewVersionAvailable()) {
            // The box can be destroyed while the question is open. The guard then turns null and
            // the answer is dropped instead of reaching a dead object.
            QPointer<AboutBoxWindowController> guard(this);
            PresentProductUpdateResponse(nullptr, response, window(),
                                         [guard](int code, const std::shared_ptr<ProductUpdateCheckResponse>& r) {
                                             if (guard)
                                                 guard->sheetDidEnd(code, r);
                                         });
        } else if (_textFieldStatus) {
            _textFieldStatus->setText(LocalizedString("kNoUpdateAvailableKey"));
        }
        return;
    }
    if (_textFieldStatus)
        _textFieldStatus->setText(MessageWithStatusCause(LocalizedString("kUpdateCheckFailedKey").arg(status), status,
                                                         StatusCauseUse::kRequest));
}

// Codes other than 1 and 0, such as a cancelled question, open nothing.
void AboutBoxWindowController::sheetDidEnd(int returnCode, const std::shared_ptr<ProductUpdateCheckResponse>& response)
{
    if (!response)
        return;
    if (returnCode == 1)
        OpenProductUpdateURL(response->getDownloadURLString());
    else if (returnCode == 0)
        OpenProductUpdateURL(response->getInfoURLString());
}

void AboutBoxWindowController::doneButtonClicked()
{
    // The box itself lives on at least until the timer set in windowShouldClose runs, so the check
    // is let go here and not left to the destructor.
    _productUpdateCheck.reset();
    close();
}

bool AboutBoxWindowController::windowShouldClose()
{
    // Freed after the close has finished; a box opened again before then is this one.
    const WindowController* self = this;
    // Resetting gAboutBox directly could destroy this object inside its own close. `self` is only
    // compared and never dereferenced: if the global is empty or holds another box by then,
    // nothing happens. The visibility test keeps a box that was shown again in the meantime.
    QTimer::singleShot(0, QCoreApplication::instance(), [self]() {
        if (gAboutBox.get() == self && !gAboutBox->window()->isVisible())
            gAboutBox.reset();
    });
    return true;
}

std::shared_ptr<AboutBoxWindowController> ShowAboutBoxWindow(QObject* sender)
{
    std::shared_ptr<AboutBoxWindowController> box = AboutBoxWindowController::aboutBoxWindowController();
    if (!box)
        return nullptr;
    // A box that is already open is centred again too, since the same object comes back from the
    // call above.
    box->center();
    box->showWindow(sender);
    return box;
}

bool OpenProductUpdateURL(const QString& url)
{
    // StrictMode leaves a malformed text as an invalid URL, where the tolerant mode would try to
    // repair it.
    const QUrl parsed(url, QUrl::StrictMode);
    if (url.isEmpty() || !Workspace::isWebURL(parsed))
        return false;
    return Workspace::sharedWorkspace()->openURL(parsed);
}

int PresentProductUpdateResponse(QObject*, const std::shared_ptr<ProductUpdateCheckResponse>& response,
                                 QWidget* window, const ProductUpdateResponseDidEnd& didEnd)
{
    if (!response)
        return -2;
    const QString title = LocalizedString("kNewVersionAvailableKey").arg(response->getVersionString());
    const QString detail = response->getDetailString();
    // The alert gets the window only when an end function is there as well; with just one of the
    // two, the question is asked without a window and the answer is handled below. The first
    // button, Download, answers 1 and the second, More Information, answers 0.
    const int answer = Prompter::sharedPrompter()->runAlert(
        window && didEnd ? window : nullptr, title, detail.isNull() ? QString(QLatin1String("")) : detail,
        LocalizedString("kDownloadButtonTitle"), LocalizedString("kMoreInformationButtonTitle"),
        LocalizedString("kCancelKey"), Prompter::kStyleInformational);
    // In this branch 0 means that the answer was handed to didEnd. Without didEnd the same 0
    // stands for More Information, so a caller must read the result by what it passed in.
    if (window && didEnd) {
        didEnd(answer, response);
        return 0;
    }
    if (answer == 1)
        OpenProductUpdateURL(response->getDownloadURLString());
    else if (answer == 0)
        OpenProductUpdateURL(response->getInfoURLString());
    return answer;
}

QString HelpFilePath(const QString& fileName)
{
    // The override comes before the file name is even looked at, so under test each name leads to
    // the same path.
    if (!gHelpFilePathForTesting.isNull())
        return QFileInfo::exists(gHelpFilePathForTesting) ? gHelpFilePathForTesting : QString();
    // Only plain names pass; a slash could lead out of the guide folder.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')))
        return QString();
    // For a program in /opt/k/bin and the name UserGuide.html this gives
    // /opt/k/bin/../share/korvane/UserGuide.html, and canonicalFilePath below turns it into
    // /opt/k/share/korvane/UserGuide.html when no links are involved.
    const QString installed =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/korvane/") + fileName);
    // The existence test must come first, as canonicalFilePath returns an empty string for a
    // missing file.
    if (QFileInfo::exists(installed))
        return QFileInfo(installed).canonicalFilePath();
    const QString sourceDocs = QStringLiteral(KORVANE_SOURCE_DOCS_DIR);
    // Without this test a build that names no docs folder would search the current folder, which
    // is what QDir makes of an empty path.
    if (!sourceDocs.isEmpty()) {
        const QString source = QDir(sourceDocs).absoluteFilePath(fileName);
        if (QFileInfo::exists(source))
            return source;
    }
    return QString();
}

void SetHelpFilePathForTesting(const QString& path) { gHelpFilePathForTesting = path; }

QString ApplicationHelpFileName()
{
    const QString key = QStringLiteral("kHelpFileNameKey");
    return HasLocalizedString(key) ? LocalizedString(key) : QString::fromLatin1(kUserGuideFileName);
}

void ShowHelpFile(const QString& fileName)
{
    const QString path = HelpFilePath(fileName);
    // A guide that cannot be found is only logged; one that is found but cannot be opened brings
    // up the message in OpenHelpFileAtPath.
    if (path.isEmpty()) {
        SystemLog(QStringLiteral("failed to find the help file for this localization!"));
        return;
    }
    OpenHelpFileAtPath(path);
}

bool OpenHelpFileAtPath(const QString& path)
{
    if (Workspace::sharedWorkspace()->openFile(path))
        return true;
    Prompter::sharedPrompter()->runAlert(nullptr, LocalizedString("kHelpFileNotOpenedTitleKey"),
                                         LocalizedString("kHelpFileNotOpenedKey").arg(QDir::toNativeSeparators(path)),
                                         LocalizedString("kOKKey"), QString(), QString());
    return false;
}
