/*
 * Turns the body of an update reply into a version, two URLs and detail text, and decides whether
 * the offered version is newer. responseWithBody() tries a property list first when the URL's path
 * asks for one, and otherwise reads the body as lines. _hasProperties records which form was read,
 * and the getters choose their source by it.
 */
#include "desktop/ProductUpdateCheckResponse.h"

#include "engine/PropertyList.h"
#include "utility/Numbers.h"
#include "utility/Versions.h"

#include <QStringList>
#include <QUrl>

namespace
{

// Empty or unreadable text gives 0, so a malformed version takes part in the comparison instead of
// stopping it.
NumVersion VersionFromString(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    NumVersion version = 0;
    if (bytes.isEmpty() || TextToNumVersion(bytes.constData(), uint32_t(bytes.size()), &version) != 0)
        return 0;
    return version;
}

// The line without its prefix when the prefix occurs in it, else the whole line.
QString StripPrefix(const QString& line, const QLatin1String& prefix)
{
    return line.contains(prefix) ? line.mid(prefix.size()) : line;
}

} // namespace

int32_t CompareVersionStrings(const QString& offered, const QString& current)
{
    return NumVersionCompare(VersionFromString(offered), VersionFromString(current));
}

std::shared_ptr<ProductUpdateCheckResponse> ProductUpdateCheckResponse::responseWithBody(
    const QByteArray& body, const QString& targetURL, const QString& applicationVersion)
{
    auto response = std::make_shared<ProductUpdateCheckResponse>();
    const QString text = QString::fromLatin1(body);
    // Only the path is examined, so a query after the file name does not hide the suffix. For
    // "/v/update.plist" the last dot is at 9 and the rest is "plist"; the match is case-sensitive,
    // so "PLIST" leads to the line format.
    const QString path = QUrl(targetURL).path();
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && path.mid(dot + 1) == QLatin1String("plist") && !path.mid(dot).contains(QLatin1Char('/'))) {
        QVariant value;
        if (PropertyListFromBytes(body, &value) == 0 && value.typeId() == QMetaType::QVariantMap) {
            // The map and the flag must both be set before getVersionString() is called below,
            // because it reads the map only when _hasProperties is true.
            response->_updateProperties = value.toMap();
            response->_hasProperties = true;
            response->_newVersionAvailable =
                CompareVersionStrings(response->getVersionString(), applicationVersion) == 1;
            return response;
        }
    }
    // Splitting keeps empty parts, so even an empty body gives one empty line, and the version is
    // then empty.
    QStringList lines = text.split(QLatin1Char('\n'));
    // CRLF and LF replies read alike: a line's final CR belongs to its line break.
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // Fields are found by their position, not by their label: "Version: 2.0" and a bare "2.0" as
    // the first line both give "2.0".
    if (lines.size() > 0)
        response->_version = StripPrefix(lines[0], QLatin1String("Version: "));
    if (lines.size() > 1)
        response->_downloadURL = StripPrefix(lines[1], QLatin1String("Download URL: "));
    if (lines.size() > 2)
        response->_infoURL = StripPrefix(lines[2], QLatin1String("Info URL: "));
    // The fourth line and all later ones form one text: "Further Info: a" followed by "b" becomes
    // "a", a line break and "b".
    if (lines.size() > 3) {
        response->_furtherInfo = StripPrefix(lines[3], QLatin1String("Further Info: "));
        for (qsizetype i = 4; i < lines.size(); ++i)
            response->_furtherInfo += QLatin1Char('\n') + lines[i];
    }
    response->_newVersionAvailable = CompareVersionStrings(response->_version, applicationVersion) == 1;
    return response;
}

QString ProductUpdateCheckResponse::getVersionString() const
{
    // A key missing from the dictionary reads as an empty string.
    return _hasProperties ? _updateProperties.value(QStringLiteral("kProductUpdate_VersionKey")).toString() : _version;
}

QString ProductUpdateCheckResponse::getDownloadURLString() const
{
    return _hasProperties ? _updateProperties.value(QStringLiteral("kProductUpdate_DownloadURLKey")).toString()
                          : _downloadURL;
}

QString ProductUpdateCheckResponse::getInfoURLString() const
{
    return _hasProperties ? _updateProperties.value(QStringLiteral("kProductUpdate_InfoURLKey")).toString() : _infoURL;
}

QString ProductUpdateCheckResponse::getDetailString() const
{
    if (!_hasProperties)
        return _furtherInfo;
    const QVariant details = _updateProperties.value(QStringLiteral("kProductUpdate_DetailInfoArrayKey"));
    if (!details.isValid())
        return QString();
    QString text;
    // Here each entry ends with a line break, the last one too, while the text form has breaks
    // only between its lines.
    for (const QVariant& line : details.toList())
        text += line.toString() + QLatin1Char('\n');
    return text;
}
