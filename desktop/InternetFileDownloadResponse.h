// What a finished download hands its delegate: the URL asked for, the HTTP status line when a
// response header arrived, and the body only when the server answered 200.
#pragma once

#include <QByteArray>
#include <QString>

class InternetFileDownloadResponse
{
  public:
    InternetFileDownloadResponse(const QString& originalURL, const QString& responseLine, const QByteArray& data);

    QString originalURL() const { return _originalURL; }
    // Empty (null) when no response header arrived.
    QString responseLine() const { return _responseLineString; }
    // Null unless the status was 200.
    QByteArray data() const { return _data; }

  private:
    QString _originalURL;
    QString _responseLineString;
    QByteArray _data;
};
