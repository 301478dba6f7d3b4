// One libFuzzer target over the readers of the CD-database replies: KORVANE_FUZZ_READER picks
// the reader (0 GNUDB result page, 1 FreeDB result page, 2 TrackType reply, 3 xmcd disc record).
// The input is the reply body. Crashes, reads out of bounds, leaks and undefined behaviour are
// left to the sanitizers; the checks below are the readers' own promises.
#include <cstdio>
#include <cstdlib>

#include "app/online/FreeDBQuery.h"

#ifndef KORVANE_FUZZ_READER
#error "KORVANE_FUZZ_READER must be defined"
#endif

namespace
{

void Fail(const char* problem)
{
    fprintf(stderr, "==korvane-fuzz== %s\n", problem);
    abort();
}

// Every hit has a number, a title, a genre and a disc ID; the numbers run on from `first`.
void CheckHits(const FreeDBQueryResponseRef& response, int first)
{
    if (!response)
        Fail("a reader gave no response");
    if (!response->_albumsArray)
        return;
    int number = first;
    for (const QVariant& hit : *response->_albumsArray) {
        const QVariantMap map = hit.toMap();
        if (map.value(QString::fromLatin1(kFreeDBHitNumberKey)).toInt() != number++)
            Fail("hit numbers do not run on");
        if (map.value(QString::fromLatin1(kDiscIDStringKey)).toString().isEmpty() ||
            map.value(QString::fromLatin1(kDiscTitleStringKey)).toString().isEmpty() ||
            map.value(QString::fromLatin1(kDiscGenreStringKey)).toString().isEmpty())
            Fail("a hit lacks a text");
        for (const QVariant& value : map)
            if (value.toString().contains(QLatin1String("\r\n")))
                Fail("a hit keeps a CR LF");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString base = QStringLiteral("http://db.test");
    switch (KORVANE_FUZZ_READER) {
    case 0: {
        int count = 7;
        QString next;
        CheckHits(FreeDBQuery::readGNUDBPage(body, base, count, &next), 8);
        break;
    }
    case 1:
        CheckHits(FreeDBQuery::readFreeDBPage(body, base), 1);
        break;
    case 2: {
        int count = 0;
        CheckHits(FreeDBQuery::readTrackTypeReply(body, count), 1);
        break;
    }
    default: {
        const FreeDBQueryResponseRef response = FreeDBQuery::readDiscRecord(body);
        if (!response || response->_resultFound != response->_albumInfoDictionary.has_value())
            Fail("a decoded record and its flag disagree");
        if (response->_albumInfoDictionary && response->_albumInfoDictionary->size() < 5)
            Fail("a record lacks one of its five texts");
        break;
    }
    }
    return 0;
}
