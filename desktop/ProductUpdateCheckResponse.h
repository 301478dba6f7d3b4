// The parsed update-check reply: either a property list (a dictionary) or text lines
// "Version: ", "Download URL: ", "Info URL: ", "Further Info: " followed by more detail lines.
#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

class ProductUpdateCheckResponse
{
  public:
    // Parses `body` (read as ASCII). When `targetURL`'s path ends in exactly ".plist" and the body
    // is a property-list dictionary, the dictionary is the reply; otherwise the body is read as
    // lines. A newer version is one that TextToNumVersion/NumVersionCompare rank above
    // `applicationVersion`.
    static std::shared_ptr<ProductUpdateCheckResponse> responseWithBody(const QByteArray& body,
                                                                      const QString& targetURL,
                                                                      const QString& applicationVersion);

    bool isNewVersionAvailable() const { return _newVersionAvailable; }
    QString getVersionString() const;
    QString getDownloadURLString() const;
    QString getInfoURLString() const;
    QString getDetailString() const;
    // The property-list reply, or an empty map for a text reply.
    QVariantMap getPropertiesDictionary() const { return _updateProperties; }

  private:
    bool _newVersionAvailable = false;
    QString _version;
    QString _downloadURL;
    QString _infoURL;
    QString _furtherInfo;
    QVariantMap _updateProperties;
    bool _hasProperties = false;
};

// 1 when `offered` is a later version than `current`, as NumVersionCompare ranks them (a text
// that does not read as a version counts as 0).
int32_t CompareVersionStrings(const QString& offered, const QString& current);
