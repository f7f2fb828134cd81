// The shared colour history and its place in the user settings.
#include "ui/controls/ColorHistory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>

namespace {

const QString group = QStringLiteral("ColorHistory");

struct Shared
{
    boost::shared_ptr<ColorHistory> history;
    int controls = 0;
    QPointer<QCoreApplication> watchedApplication;
};

Shared &shared()
{
    static Shared s;
    return s;
}

// Reached from release() and from aboutToQuit; whichever comes second finds the pointer empty and
// writes nothing.
void saveAndDrop()
{
    Shared &s = shared();
    if (s.history) {
        s.history->save();
        s.history.reset();
    }
}

} // namespace

ColorHistory::ColorHistory() : m_colors(size)
{
    QSettings settings;
    settings.beginGroup(group);
    for (int i = 0; i < size; ++i)
        m_colors[i].fromString(settings.value(QString::number(i), QString()).toString());
}

void ColorHistory::add(const BFColor &c)
{
    // Runs from the end so that each entry is read before it is overwritten: A B C D E F with G
    // added becomes G A B C D E. c must not refer to an entry of this history, since the shift
    // would change it first.
    for (int i = size - 1; i > 0; --i)
        m_colors[i] = m_colors[i - 1];
    m_colors[0] = c;
}

void ColorHistory::save() const
{
    QSettings settings;
    settings.beginGroup(group);
    for (int i = 0; i < size; ++i)
        settings.setValue(QString::number(i), m_colors[i].toString());
}

boost::shared_ptr<ColorHistory> ColorHistory::acquire()
{
    Shared &s = shared();
    ++s.controls;
    if (!s.history) {
        s.history.reset(new ColorHistory);
        QCoreApplication *app = QCoreApplication::instance();
        // The history can be made more than once in a run, but each application object is
        // connected once. The QPointer turns null when its application is destroyed, so a later
        // one is connected afresh.
        if (app && s.watchedApplication != app) {
            s.watchedApplication = app;
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, &saveAndDrop);
        }
    }
    return s.history;
}

void ColorHistory::release()
{
    Shared &s = shared();
    if (s.controls > 0 && --s.controls == 0)
        saveAndDrop();
}
