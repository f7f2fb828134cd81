// The six most recent colours chosen in any colour control, shared by all of
// them and kept in the user settings (group "ColorHistory", keys "0".."5").
#pragma once

#include "app/BFColor.h"

#include <QVector>

#include <boost/shared_ptr.hpp>

// One history for the whole program, made by the first colour control and
// saved when the last one goes. At the latest it is saved when the
// application is about to quit: never from a static destructor, since once
// the application object is gone the settings no longer know the
// organisation and application names.
class ColorHistory
{
public:
    static constexpr int size = 6;

    // Six RGB 192 entries, then whatever the settings hold for them.
    ColorHistory();

    // Entry 0 is the most recent.
    const BFColor &at(int index) const { return m_colors.at(index); }
    // Shifts every entry down (the last is dropped) and puts c first; a
    // colour already there is added again.
    void add(const BFColor &c);
    void save() const;

    // The program-wide history for one more colour control: made (and
    // loaded) when there is none.
    static boost::shared_ptr<ColorHistory> acquire();
    // One colour control fewer; the last one saves and drops the history.
    static void release();

private:
    QVector<BFColor> m_colors;
};
