// One cell of the image browser: an image above a two-line caption, and the properties of the
// image it shows ("filepath", the image file's path, and optionally "URL", a web address for the
// image). The browser draws its cells; a cell only holds what it shows and knows what to do with
// its file and link.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <functional>

class QWidget;

class ImageBrowserButtonCell
{
  public:
    // What a cell sends when it has been clicked: the view it belongs to is the argument.
    using Action = std::function<void(QWidget* controlView)>;

    // An empty title, no border, not transparent, the system font at 9 points, the image above
    // the title.
    ImageBrowserButtonCell();
    virtual ~ImageBrowserButtonCell() = default;
    virtual QString className() const { return QStringLiteral("ImageBrowserButtonCell"); }

    void setPropertiesDictionary(const QVariantMap& properties) { _propertiesDictionary = properties; }
    QVariantMap propertiesDictionary() const { return _propertiesDictionary; }

    // Ends the mouse tracking that the view did for the cell: the cell always sends its action to
    // its target with the view, and answers true.
    bool trackMouse(QWidget* controlView);

    // Opens the "URL" in the user's web browser through the shared workspace. Only http and https
    // addresses are opened: any other scheme could start an arbitrary handler. False when nothing
    // was opened.
    bool openURL() const;
    // Shows the "filepath" in the file manager; the status of the reveal.
    int revealFileInFinder() const;
    // The "filepath", or a null string.
    QString getFilePath() const;

    void setImage(const QImage& image) { _image = image; }
    QImage image() const { return _image; }
    void setTitle(const QString& title) { _title = title; }
    QString title() const { return _title; }
    QFont font() const { return _font; }
    bool isBordered() const { return _bordered; }
    bool isTransparent() const { return _transparent; }
    // The image stands above the title.
    bool imageAbove() const { return true; }
    void setAction(Action action) { _action = std::move(action); }
    bool hasAction() const { return static_cast<bool>(_action); }

  private:
    QVariantMap _propertiesDictionary;
    QImage _image;
    QString _title;
    QFont _font;
    bool _bordered = false;
    bool _transparent = false;
    Action _action;
};
