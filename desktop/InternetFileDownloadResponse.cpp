/*
 * Copies the three values of a finished download into an object that has no setters.
 */
#include "desktop/InternetFileDownloadResponse.h"

InternetFileDownloadResponse::InternetFileDownloadResponse(const QString& originalURL, const QString& responseLine,
                                                           const QByteArray& data)
    : _originalURL(originalURL), _responseLineString(responseLine), _data(data)
{
}
