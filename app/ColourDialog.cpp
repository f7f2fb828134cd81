// The colour dialog of the host adapters.
#include "app/ColourDialog.h"

#include "image/PixelLayout.h"

#include <QApplication>
#include <QColor>
#include <QColorDialog>

BFResult pickColourWithDialog(int &colourSpace, qint16 components[4])
{
    // colourSpace is not looked at: the components are read as red, green and blue whatever it
    // holds.
    const QColor initial(components[0], components[1], components[2], 255);
    const QColor chosen = QColorDialog::getColor(initial, QApplication::activeWindow(), QString());
    // Cancelling the dialog gives an invalid colour; returning before the writes keeps the
    // caller's values.
    if (!chosen.isValid())
        return BFResult::Cancelled;
    colourSpace = ColourModeRGB;
    components[0] = qint16(chosen.red());
    components[1] = qint16(chosen.green());
    components[2] = qint16(chosen.blue());
    return BFResult::Success;
}
