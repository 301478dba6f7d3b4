// A progress bar driven the way the HTTP clients drive their indicator: spinning (busy) while a
// request waits, determinate while data arrives, idle afterwards. Null bars are skipped.
#pragma once

#include <QProgressBar>

inline void ProgressIndicatorStartAnimation(QProgressBar* bar)
{
    if (bar)
        bar->setRange(0, 0);
}

inline void ProgressIndicatorStopAnimation(QProgressBar* bar)
{
    if (bar && bar->minimum() == 0 && bar->maximum() == 0)
        bar->setRange(0, 1);
}

inline bool ProgressIndicatorIsAnimating(const QProgressBar* bar)
{
    return bar && bar->minimum() == 0 && bar->maximum() == 0;
}

// The bar shows `value` of `total`; the range is kept within int, as the bar needs.
inline void ProgressIndicatorSetDeterminate(QProgressBar* bar, qint64 value, qint64 total)
{
    if (!bar)
        return;
    if (total <= 0) {
        ProgressIndicatorStartAnimation(bar);
        return;
    }
    int shift = 0;
    while ((total >> shift) > INT_MAX)
        ++shift;
    bar->setRange(0, int(total >> shift));
    bar->setValue(int(std::min(value, total) >> shift));
}
