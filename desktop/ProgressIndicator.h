// A progress bar driven the way the HTTP clients drive their indicator: spinning (busy) while a
// request waits, determinate while data arrives, idle afterwards. Null bars are skipped.
#pragma once

#include <QProgressBar>
#include <QVariant>

// The bar's property that, set false, hides it while it is stopped (shown while it spins or
// shows progress), as an indicator that is not displayed when stopped.
inline constexpr char kProgressIndicatorDisplayedWhenStopped[] = "displayedWhenStopped";

inline bool ProgressIndicatorIsDisplayedWhenStopped(const QProgressBar* bar)
{
    const QVariant displayed = bar->property(kProgressIndicatorDisplayedWhenStopped);
    return !displayed.isValid() || displayed.toBool();
}

inline void ProgressIndicatorStartAnimation(QProgressBar* bar)
{
    if (!bar)
        return;
    bar->setRange(0, 0);
    if (!ProgressIndicatorIsDisplayedWhenStopped(bar))
        bar->show();
}

inline void ProgressIndicatorStopAnimation(QProgressBar* bar)
{
    if (!bar)
        return;
    if (bar->minimum() == 0 && bar->maximum() == 0)
        bar->setRange(0, 1);
    if (!ProgressIndicatorIsDisplayedWhenStopped(bar))
        bar->hide();
}

// Whether the bar shows while stopped; one that does not is hidden now unless it spins.
inline void ProgressIndicatorSetDisplayedWhenStopped(QProgressBar* bar, bool displayed)
{
    if (!bar)
        return;
    bar->setProperty(kProgressIndicatorDisplayedWhenStopped, displayed);
    if (!displayed && !(bar->minimum() == 0 && bar->maximum() == 0))
        bar->hide();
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
    if (!ProgressIndicatorIsDisplayedWhenStopped(bar))
        bar->show();
}
