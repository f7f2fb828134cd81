// The colour value and its text form.
#include "app/BFColor.h"

#include "filter/ColorServicesConvert.h"

#include <QTextStream>

namespace {

// Indexed by the Space codes, so the order must follow the enum. toString() writes these words and
// fromString() looks them up, which lets a stored colour be read back.
const char *const spaceWords[] = {"RGB:", "HSB:", "CMYK:", "Lab:", "Gray:"};
constexpr int spaceWordCount = 5;

} // namespace

BFColor::BFColor(unsigned char r, unsigned char g, unsigned char b) : components{r, g, b, 0} {}

int BFColor::componentCount(int space)
{
    if (space == CMYK)
        return 4;
    if (space == Gray)
        return 1;
    return 3;
}

void BFColor::fromQColor(const QColor &color)
{
    *this = BFColor(static_cast<unsigned char>(color.red()), static_cast<unsigned char>(color.green()),
                    static_cast<unsigned char>(color.blue()));
}

void BFColor::toRGB(unsigned char out[3]) const
{
    // Starting from a copy of the components means that, without a hook, they pass straight to the
    // loop below.
    qint16 rgb[4] = {components[0], components[1], components[2], components[3]};
    if (colorServicesConvert)
        colorServicesConvert(colorSpace, components, RGB, rgb);
    // Values are masked, not clamped: 256 becomes 0 and -1 becomes 255.
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<unsigned char>(rgb[i] & 0xff);
}

void BFColor::toRGB(unsigned char &r, unsigned char &g, unsigned char &b) const
{
    unsigned char out[3];
    toRGB(out);
    r = out[0];
    g = out[1];
    b = out[2];
}

QColor BFColor::toQColor() const
{
    unsigned char out[3];
    toRGB(out);
    return QColor(out[0], out[1], out[2], 255);
}

QString BFColor::toString() const
{
    QString text;
    if (colorSpace >= 0 && colorSpace < spaceWordCount)
        text = QLatin1String(spaceWords[colorSpace]) + QLatin1Char(' ');
    const int count = componentCount(colorSpace);
    for (int i = 0; i < count; ++i)
        text += QString::number(components[i]) + QLatin1Char(' ');
    return text;
}

void BFColor::fromString(const QString &text)
{
    if (text.isEmpty())
        return;
    QString copy = text;
    QTextStream in(&copy, QIODevice::ReadOnly);
    QString word;
    in >> word;
    int space = -1;
    for (int i = 0; i < spaceWordCount && space < 0; ++i)
        if (word == QLatin1String(spaceWords[i]))
            space = i;
    // Nothing has been written to the colour yet, so an unknown word leaves it whole.
    if (space < 0)
        return;
    colorSpace = space;
    const int count = componentCount(space);
    for (int i = 0; i < count; ++i) {
        qlonglong value = 0;
        in >> value;
        // The stream keeps its error status after a failed read, so the components after it become
        // 0 too: "RGB: 10 x 30" gives 10, 0, 0.
        if (in.status() != QTextStream::Ok)
            value = 0;
        // Wraps into the signed 16-bit range: 65535 is stored as -1 and 70000 as 4464.
        components[i] = static_cast<qint16>(static_cast<quint16>(value & 0xffff));
    }
}

bool BFColor::operator==(const BFColor &o) const
{
    if (colorSpace != o.colorSpace)
        return false;
    // Compares components the space does not use as well, so two Gray colours with the same
    // component 0 can still differ.
    for (int i = 0; i < 4; ++i)
        if (components[i] != o.components[i])
            return false;
    return true;
}

BFColor QColorToBFColor(const QColor &color)
{
    return BFColor(static_cast<unsigned char>(color.red()), static_cast<unsigned char>(color.green()),
                   static_cast<unsigned char>(color.blue()));
}

QColor BFColorToQColor(const BFColor &color)
{
    return color.toQColor();
}
