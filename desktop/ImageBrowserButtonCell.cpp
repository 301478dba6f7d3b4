/*
 * Holds what one browser cell shows and acts on its properties: a click runs the stored action,
 * while the link and the file path are read from the dictionary at each call, so replacing the
 * dictionary takes effect at once.
 */
#include "desktop/ImageBrowserButtonCell.h"

#include "desktop/Workspace.h"
#include "engine/PathUtilities.h"
#include "utility/plat/Status.h"

#include <QUrl>

ImageBrowserButtonCell::ImageBrowserButtonCell() : _font(QStringLiteral("DejaVu Sans"))
{
    _font.setPointSizeF(9.0);
}

bool ImageBrowserButtonCell::trackMouse(QWidget* controlView)
{
    if (_action)
        _action(controlView);
    return true;
}

bool ImageBrowserButtonCell::openURL() const
{
    const QString text = _propertiesDictionary.value(QStringLiteral("URL")).toString();
    if (text.isEmpty())
        return false;
    // Strict parsing makes a malformed address invalid instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    if (!Workspace::isWebURL(url))
        return false;
    return Workspace::sharedWorkspace()->openURL(url);
}

int ImageBrowserButtonCell::revealFileInFinder() const
{
    const QString path = getFilePath();
    if (path.isEmpty())
        return paramErr;
    return RevealPathItemInFinder(path);
}

QString ImageBrowserButtonCell::getFilePath() const
{
    const QVariant path = _propertiesDictionary.value(QStringLiteral("filepath"));
    return path.isValid() ? path.toString() : QString();
}
