// Records the size signals of a size model (and of a size view), in order.
#pragma once

#include "ui/controls/ImageSize.h"
#include "ui/controls/ValueUpdateTrigger.h"

#include <QRegExp>
#include <QString>
#include <QStringList>

#include <vector>

// One received signal: width is true for the width signal and false for the height signal.
struct SizeSignal
{
    bool width;
    ImageSize size;
    ValueUpdateTrigger::source_type reason;
};

// Both signals go into one list, which keeps their order relative to each other.
struct SizeRecorder
{
    std::vector<SizeSignal> signalsSeen;

    // The connections hold a pointer to this recorder and last as long as the source, so the
    // recorder must stay in place while the source can still send.
    template <class Source, class WidthSignal, class HeightSignal>
    void listen(Source *source, WidthSignal widthSignal, HeightSignal heightSignal)
    {
        QObject::connect(source, widthSignal, [this](ImageSize s, ValueUpdateTrigger::source_type r) {
            signalsSeen.push_back({true, s, r});
        });
        QObject::connect(source, heightSignal, [this](ImageSize s, ValueUpdateTrigger::source_type r) {
            signalsSeen.push_back({false, s, r});
        });
    }

    // "W2000@4 H1500@4": side, pixels rounded to hundredths, reason.
    QString text() const
    {
        // Two decimals are always printed first, so the pattern strips zeros after the point only:
        // "2000.00" becomes "2000" and "12.50" becomes "12.5".
        QStringList parts;
        for (const SizeSignal &s : signalsSeen)
            parts << QStringLiteral("%1%2@%3")
                         .arg(s.width ? 'W' : 'H')
                         .arg(QString::number(s.size.pixels(), 'f', 2).remove(QRegExp("\\.?0+$")))
                         .arg(int(s.reason));
        return parts.join(' ');
    }
    void clear() { signalsSeen.clear(); }
};
