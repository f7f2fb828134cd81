// Where a key held down was pressed, from the key events a program gets from
// the X server through Qt: its own presses, the repeats of a key held down
// (a release and a press of one moment, which Qt marks as repeats only when
// it has both at hand) and its release, with the window each reaches.
#include "app/HeldKeys.h"

#include <QKeyEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One key event: 'P' a press, 'R' a release, 'p' and 'r' the same marked as
// repeats; the window it reaches ('d' the dialog, 'w' the window, 'm' a menu
// the window opened, 'l' a list the dialog opened); the server's moment in
// ms; the key's place and code (Return unless told); and whether it belongs
// to a key pressed in the window it reaches.
struct Step
{
    char kind;
    char where;
    unsigned long time;
    bool own;
    quint32 place = 36;
    int key = Qt::Key_Return;
};

struct Row
{
    const char *name;
    std::vector<Step> steps;
    // The tracker forgets every key before this step (a dialog opened).
    int clearedBefore = -1;
};

} // namespace

TEST(HeldKeysTest, AKeyBelongsToTheWindowItWasPressedInUntilLetGo)
{
    const Row rows[] = {
        {"Return pressed in a dialog, its repeats marked, reaching the window",
         {{'P', 'd', 100, true}, {'r', 'w', 760, false}, {'p', 'w', 760, false}, {'r', 'w', 800, false},
          {'p', 'w', 800, false}, {'R', 'w', 900, false}}},
        {"Return pressed in a dialog, its repeats unmarked, reaching the window",
         {{'P', 'd', 100, true}, {'R', 'w', 760, false}, {'P', 'w', 760, false}, {'R', 'w', 800, false},
          {'P', 'w', 800, false}, {'R', 'w', 900, false}}},
        {"then pressed in the window at a later moment",
         {{'P', 'd', 100, true}, {'R', 'w', 760, false}, {'P', 'w', 760, false}, {'R', 'w', 900, false},
          {'P', 'w', 1500, true}, {'p', 'w', 2200, true}, {'R', 'w', 2300, true}}},
        {"Return pressed in the window and held: all of it is the window's",
         {{'P', 'w', 100, true}, {'R', 'w', 760, true}, {'P', 'w', 760, true}, {'r', 'w', 800, true},
          {'p', 'w', 800, true}, {'R', 'w', 900, true}}},
        {"Return pressed in the window, held into a dialog and back",
         {{'P', 'w', 100, true}, {'p', 'd', 760, false}, {'p', 'w', 800, true}, {'R', 'w', 900, true}}},
        {"Return held in another program while the window takes the keyboard",
         {{'R', 'w', 760, false}, {'P', 'w', 760, false}, {'p', 'w', 800, false}, {'R', 'w', 900, false}}},
        {"each event asked again, as it passes from the surface to the widgets",
         {{'P', 'w', 100, true}, {'P', 'w', 100, true}, {'R', 'w', 200, true}, {'R', 'w', 200, true},
          {'R', 'w', 300, false}}},
        {"a release at another moment than the key's is no one's",
         {{'P', 'd', 100, true}, {'R', 'd', 200, true}, {'R', 'w', 300, false}}},
        {"the key's place holds while Shift turns 1 into !",
         {{'P', 'w', 100, true, 10, Qt::Key_1}, {'p', 'w', 760, true, 10, Qt::Key_Exclam},
          {'R', 'w', 900, true, 10, Qt::Key_Exclam}}},
        {"H pressed in the window while Return is held from a dialog",
         {{'P', 'd', 100, true}, {'P', 'w', 700, true, 43, Qt::Key_H}, {'p', 'w', 760, false},
          {'p', 'w', 1400, true, 43, Qt::Key_H}, {'R', 'w', 1500, true, 43, Qt::Key_H}, {'R', 'w', 1600, false}}},
        {"Return held in the window while a dialog opens",
         {{'P', 'w', 100, true}, {'p', 'w', 760, false}, {'R', 'w', 900, false}},
         1},
        {"a dialog opens between the release and the press of a repeat",
         {{'P', 'w', 100, true}, {'R', 'w', 760, true}, {'P', 'w', 760, false}, {'p', 'w', 800, false},
          {'R', 'w', 900, false}},
         2},
        {"Space in a box whose first repeat's release closed it, the press of that repeat lost with the box",
         {{'P', 'd', 100, true, 65, Qt::Key_Space},
          {'R', 'd', 760, true, 65, Qt::Key_Space},
          {'r', 'w', 800, false, 65, Qt::Key_Space},
          {'p', 'w', 800, false, 65, Qt::Key_Space},
          {'R', 'w', 840, false, 65, Qt::Key_Space},
          {'P', 'w', 840, false, 65, Qt::Key_Space},
          {'R', 'w', 880, false, 65, Qt::Key_Space},
          {'P', 'w', 880, false, 65, Qt::Key_Space},
          {'R', 'w', 900, false, 65, Qt::Key_Space}}},
        {"Down pressed in the window, its repeats and release reaching the list it opened",
         {{'P', 'w', 100, true, 116, Qt::Key_Down}, {'p', 'm', 760, true, 116, Qt::Key_Down},
          {'R', 'm', 800, true, 116, Qt::Key_Down}, {'P', 'm', 800, true, 116, Qt::Key_Down},
          {'R', 'm', 900, true, 116, Qt::Key_Down}}},
        {"Return pressed in the window's menu, its repeats reaching the window once the menu closed",
         {{'P', 'm', 100, true}, {'p', 'w', 760, false}, {'R', 'w', 900, false}}},
        {"Return pressed in the window, its repeats reaching a list the dialog opened",
         {{'P', 'w', 100, true}, {'p', 'l', 760, false}, {'R', 'l', 900, false}}},
    };
    QObject dialog;
    QObject window;
    QObject menu;
    QObject list;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        HeldKeys held;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const Step &step = row.steps.at(i);
            SCOPED_TRACE("step " + std::to_string(i + 1));
            if (int(i) == row.clearedBefore)
                held.clear();
            const bool press = step.kind == 'P' || step.kind == 'p';
            const bool repeat = step.kind == 'p' || step.kind == 'r';
            QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, step.key, Qt::NoModifier, step.place, 0,
                            0, QString(), repeat);
            event.setTimestamp(step.time);
            const QObject *where = &window;
            QList<const QObject *> openedBy;
            if (step.where == 'd')
                where = &dialog;
            if (step.where == 'm') {
                where = &menu;
                openedBy = {&window};
            }
            if (step.where == 'l') {
                where = &list;
                openedBy = {&dialog};
            }
            EXPECT_EQ(held.pressedIn(&event, where, openedBy), step.own);
        }
    }
}
