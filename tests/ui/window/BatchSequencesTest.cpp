// Seeded random sequences of a user's actions on a batch of photos of
// different sizes and aspects, in the product window. After every action
// each photo's output size, resize mode, crop, resolution, unit, Auto Rotate
// and slider values, as its stored parameters hold them for the final
// render, the photo shown, the strip's selection and what the size fields
// show are compared with a model written from the rule the user is given
// (README, "Which size each photo gets"); and the window must have recorded
// an undo step exactly when the action changed a photo. So are the names
// (README, "The title and the Document Size box name what the photo shown
// holds"): the title and the Document Size box for the photo shown, and
// the name, category and mark each photo holds in its set (which the title
// shows once it is shown); and which controls are greyed out (swap in
// "Resize", the sliders unless the photo shown is enlarged, Next and
// Previous at the strip's ends).
//
// The model keeps, for each photo, the last size given to it (its own size,
// a percentage of its own size, a box in pixels) with its mode, resolution,
// unit and Auto Rotate, and works its pixels and its crop out with its own
// small arithmetic, the cut centred on the picture's middle (the preference
// this test sets). Photos opened start from the factory setting file as this
// test reads it; photos added start at their own size with the values of
// the setting in use (the shown photo's). A setting loaded gives what its
// file holds (the user's files are written here by hand, one of them with a
// width and no height); a drawn crop is worked out from the drag; the
// selection from the clicks; the undo steps from the rule that an action
// changing a photo is one step and one changing none is none. Nothing of the
// window is asked what to expect; it is driven as the user sees it (a
// control only while the model has it not greyed out, a drag placed by the
// preview's scale).
//
// A setting or preset of the user's whose file another program spoils,
// deletes or puts a folder in place of (or, where the test does not run as
// root, makes unreadable) and that is then chosen changes no photo, no name,
// no mark and no undo step; a message names the file, and the tree or the
// Document Size menu no longer lists it.
//
// Names of the user's that share a file ("a/b" and "a-5-b", " lead" and
// "lead", "A" | "B__C" and "A__B" | "C", presets alike): a setting or preset
// saved or renamed under one while the other is stored asks one question;
// Yes replaces the other, which leaves the tree or the list (the photos
// that hold it keep its name, as for one deleted), No changes nothing, not
// a byte of either file. After every action the User Settings tree lists
// the user's settings, each in its category, and the Document Size list
// the user's presets, as the model has them; Manage Presets' Rename and
// Delete are greyed out unless the photo shown is named after a preset of
// the user's that is still there; and each photo named after such a preset
// (unmarked) refers to that preset's file, under its new name once it is
// renamed.
//
// Files the window cannot read (a text file named .jpg, an RGBA TIFF, a
// file gone before it is read), added by a start or Ctrl+O, alone or
// several at once, a photo among them or not, wherever the photo shown is
// in the strip: each leaves with a message of its own once the window reads
// it, and changes no other photo (README: "the other photos, and whether
// they are selected, stay as they were").
//
// It keeps each photo's name, category and mark too, and the look the
// photo had when its setting or preset was loaded or saved for it: its
// values as the controls show them (the size fields' text in its unit with
// the unit's decimals, the unit, the resolution, the mode, the sliders, in
// "Crop & Resize" its cut to the pixel), worked out with its own
// arithmetic. A photo an action changes is marked while its look differs
// from that one. Where the README leaves a detail open, the model takes it
// as a photographer would:
// - Auto Rotate, which no control of the panel shows, is no part of the
//   look (typing the width a photo shows leaves it unmarked);
// - a set pasted unmarked holds the setting as it applies to the photo it
//   was pasted to, whose later values are measured against it; one pasted
//   marked stays marked until a setting or preset is loaded or saved for
//   it, as "Original Size" does (the photo never had that setting loaded);
// - a setting or a preset of the user's deleted leaves the photos that hold
//   its name as they are; a setting moved to another category is named in
//   its new one, and a preset renamed by its new name, by the photos that
//   hold it (the sets undo and redo give back and the set copied too);
// - an undo or a redo gives each photo back its name and mark as they were
//   before or after that step, also when a setting was saved for it since;
//   a step that changed some photo's values also takes back the names it
//   gave photos whose values it left as they were.
// Where a value is on the edge between two texts, or a cut moved by less
// than the model can tell, either mark is taken, but the title and the box
// must agree on it.
// A name or a mark other than the model's fails the test where it first
// shows and ends no sequence (the names feed none of the model's values):
// a run names each such fault with its seed and step.
//
// What Save and Save As Preset write is worked out from the photo saved
// (a box in pixels, or percentages shown in percent, with its unit,
// resolution and Auto Rotate; a setting also its mode, sliders and cut),
// checked against the file, and given as the README gives a setting of the
// user's when it is loaded later. A few short plans string actions together
// that random ones seldom do: a file loaded for the photo shown, a save, the
// file loaded again with another photo selected (the step names the shown
// photo, whose values it leaves) and undone; a setting saved for a photo
// at its own size while another is shown, then that photo shown, a size
// typed and reset (its mark compares with the save); a save loaded for
// another photo.
//
// Actions are drawn by weight; besides, each sequence runs one of the plans
// whose faults random actions seldom reach, in turn by its seed, from a
// step drawn for it: a setting saved in "Resize" or "Stretch", a cut drawn
// in "Crop & Resize", then the setting's mode and back (the sliders follow
// the mode clicks alone; the cut, which the setting's mode does not show,
// leaves the photo unmarked there); a photo that held a preset of the
// user's and now holds another name, or whose preset's file was spoilt
// (Manage Presets has nothing of it to rename or delete); a setting or
// preset copied with its photo, renamed, then pasted (the paste names it
// anew); a save and a rename onto a shared file, or a setting renamed that
// bears the name of a preset the photo shown holds.
//
// AMPLIRO_BATCH_SEED=n replays one sequence, AMPLIRO_BATCH_VERBOSE then
// prints every photo after every action; AMPLIRO_BATCH_ALL runs every
// sequence and names each one that fails instead of ending with the first;
// AMPLIRO_BATCH_COUNT=n with a seed runs n sequences from it, one after
// another, as a full run does.
#include "app/UserMessage.h"
#include "engine/pipeline/RenderStageContext.h"
#include "engine/pipeline/ResizeGeometry.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingFileNames.h"
#include "params/ParameterKeys.h"
#include "platform/UserSettingsKeys.h"
#include "ui/controls/AmpliroModeSwitchView.h"
#include "ui/controls/AmpliroSizeModel.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/CustomSlider.h"
#include "ui/controls/ImageResizeModes.h"
#include "ui/controls/ImageSize.h"
#include "ui/controls/IntSliderControl.h"
#include "ui/controls/SizeLineEdit.h"
#include "ui/preview/InPreviewCropRectangle.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ThumbnailWidget.h"
#include "ui/settings/EditSettingsDlg.h"
#include "ui/settings/ModalPrompts.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/settings/PresetReference.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "ui/window/AmpliroDialog.h"
#include "app/ImageFileFixtures.h"
#include "FileBytes.h"
#include "ImageListHost.h"
#include "ManualClock.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGraphicsSceneMouseEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QShortcut>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <sstream>

#include <unistd.h>

namespace K = ParameterKey;

namespace {

constexpr int kSequences = 200;
constexpr int kActions = 30;

// How a sequence's window opens: on the first photos, or showing none
// (none given, or none it can read) until a second start hands them over.
enum class EmptyStart
{
    No,
    NoneGiven,
    NoneReadable
};

const int Resize = ImageResizeModes::Proportional;
const int CropAndResize = ImageResizeModes::CropAndResize;
const int Stretch = ImageResizeModes::Stretch;

std::string modeName(int mode)
{
    if (mode == Resize)
        return "Resize";
    if (mode == CropAndResize)
        return "Crop&Resize";
    if (mode == Stretch)
        return "Stretch";
    return "mode " + std::to_string(mode);
}

// Units of the size fields, as their list names them, and how many of each
// make an inch (0 for pixels and percent).
const char *const unitNames[] = {"pixels", "percent", "inches", "cm", "mm", "points", "picas"};
constexpr int kUnits = 7;
double unitsPerInch(int unit)
{
    static const double perInch[] = {0, 0, 1.0, 2.54, 25.4, 72.0, 6.0};
    return unit >= 0 && unit < kUnits ? perInch[unit] : 0.0;
}
bool isPrintUnit(int unit)
{
    return unitsPerInch(unit) > 0;
}
std::string unitName(int unit)
{
    return unit >= 0 && unit < kUnits ? unitNames[unit] : "unit " + std::to_string(unit);
}

// Setting files as this test reads and writes them: each parameter's key
// (its number in the file) and the text it holds.
using FileValues = QMap<int, QString>;

const QString factoryFolder =
    QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/appdata/Brindle Fox/Ampliro 3/Ampliro");
const QString factoryPresetFolder =
    QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/appdata/Brindle Fox/Ampliro 3/Size-Presets");

// The <param keyid="...">text</param> elements of a setting file; empty
// when it cannot be read.
FileValues readSettingXml(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    FileValues values;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("param")) {
            const int key = xml.attributes().value(QLatin1String("keyid")).toInt();
            values.insert(key, xml.readElementText().trimmed());
        }
    }
    return xml.hasError() ? FileValues() : values;
}

// The category or the name a setting file gives in the language of this
// system, else in English; empty when it gives none or cannot be read.
QString readSettingText(const QString &path, const char *attribute)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    QMap<QString, QString> texts;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("lang"))
            texts.insert(xml.attributes().value(QLatin1String("locale")).toString(),
                         xml.attributes().value(QLatin1String(attribute)).toString());
    return texts.value(QLocale::system().name(), texts.value(QStringLiteral("en_US")));
}
QString readSettingCategory(const QString &path)
{
    return readSettingText(path, "category");
}

// A setting file as a user's folder holds one, written by hand: its name
// and category in English and its parameters in key order.
bool writeSettingXml(const QString &path, const QString &filter, const QString &name, const FileValues &values,
                     const QString &category = QString())
{
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("setting"));
    xml.writeAttribute(QStringLiteral("set"), QStringLiteral("Ampliro 3"));
    xml.writeAttribute(QStringLiteral("filter"), filter);
    xml.writeAttribute(QStringLiteral("bfxml_version"), QStringLiteral("1"));
    xml.writeStartElement(QStringLiteral("languages"));
    xml.writeEmptyElement(QStringLiteral("lang"));
    xml.writeAttribute(QStringLiteral("locale"), QStringLiteral("en_US"));
    xml.writeAttribute(QStringLiteral("name"), name);
    xml.writeAttribute(QStringLiteral("category"), category);
    xml.writeAttribute(QStringLiteral("desc"), QString());
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("parameters"));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        xml.writeStartElement(QStringLiteral("param"));
        xml.writeAttribute(QStringLiteral("keyid"), QString::number(it.key()));
        xml.writeCharacters(it.value());
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
}

bool holds(const FileValues &v, int key)
{
    return v.contains(key) && !v.value(key).isEmpty();
}
double number(const FileValues &v, int key)
{
    return v.value(key).toDouble();
}
bool flag(const FileValues &v, int key)
{
    return v.value(key) == QLatin1String("true") || v.value(key) == QLatin1String("1");
}

// What the final render makes of a photo: its output size, its resize mode
// and the part of the photo it takes.
struct Effect
{
    QSize out;
    Rect crop;
    int mode = 0;
};

std::string rectText(const Rect &r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}
std::string rectText(const QRectF &r)
{
    std::ostringstream s;
    s << "(" << r.left() << "," << r.top() << ")-(" << r.right() << "," << r.bottom() << ")";
    return s.str();
}

std::ostream &operator<<(std::ostream &os, const Effect &e)
{
    return os << e.out.width() << "x" << e.out.height() << " " << modeName(e.mode) << " crop " << rectText(e.crop);
}

// The rule's arithmetic.

// The largest size of the photo's own proportions inside the box.
QSizeF fittedInside(const QSize &own, const QSizeF &box)
{
    const double scale = std::min(box.width() / own.width(), box.height() / own.height());
    return QSizeF(own.width() * scale, own.height() * scale);
}

// Auto Rotate: the box's longer side along the photo's longer side.
QSizeF turnedTo(const QSize &own, const QSizeF &box)
{
    const double longer = std::max(box.width(), box.height());
    const double shorter = std::min(box.width(), box.height());
    if (own.width() > own.height())
        return QSizeF(longer, shorter);
    if (own.height() > own.width())
        return QSizeF(shorter, longer);
    return box;
}

// The largest part of the picture with the output's proportions, centred on
// the picture's middle (the preference this test sets).
QRectF centredCrop(const QSize &own, const QSizeF &out)
{
    const double aspect = out.width() / out.height();
    double w = own.width(), h = own.height();
    if (double(own.width()) / own.height() > aspect)
        w = h * aspect;
    else
        h = w / aspect;
    return QRectF((own.width() - w) / 2, (own.height() - h) / 2, w, h);
}

// A cut has the output's proportions when, at its height, the output's
// proportions give its width within a pixel and a half (or the other way
// round), as the README says.
bool cutFits(const QRectF &cut, const QSizeF &out)
{
    if (!(cut.width() > 0) || !(cut.height() > 0) || !(out.width() > 0) || !(out.height() > 0))
        return false;
    // Exactly a pixel and a half is within, whatever the last bits of the
    // arithmetic say.
    constexpr double within = 1.5 + 1e-6;
    const double aspect = out.width() / out.height();
    return std::abs(cut.width() - cut.height() * aspect) <= within ||
           std::abs(cut.height() - cut.width() / aspect) <= within;
}

bool sameSize(const QSizeF &a, const QSizeF &b)
{
    return std::abs(a.width() - b.width()) < 1e-3 && std::abs(a.height() - b.height()) < 1e-3;
}
bool sameRect(const QRectF &a, const QRectF &b)
{
    return std::abs(a.left() - b.left()) < 1e-3 && std::abs(a.top() - b.top()) < 1e-3 &&
           std::abs(a.right() - b.right()) < 1e-3 && std::abs(a.bottom() - b.bottom()) < 1e-3;
}

// Yes, no, or either: what the model cannot tell (a value on the edge
// between two that the window may round to) is left open.
enum class Tri
{
    No,
    Yes,
    Either
};

// How many decimals the size fields show in each unit: whole pixels, a
// tenth of a percent, hundredths of an inch, a cm and a pica, tenths of a
// mm and a point.
int decimalsOf(int unit)
{
    static const int decimals[] = {0, 1, 2, 2, 1, 1, 2};
    return unit >= 0 && unit < kUnits ? decimals[unit] : 2;
}

// What a size field shows for a side of a photo: its pixels, the
// percentage of the picture's side, or its print size at the photo's
// resolution, with the unit's decimals.
QString sideText(double pixels, int ownSide, int unit, double resolution)
{
    double value = pixels;
    if (unit == 1)
        value = 100.0 * pixels / ownSide;
    else if (isPrintUnit(unit))
        value = pixels / resolution * unitsPerInch(unit);
    return QString::number(value, 'f', decimalsOf(unit));
}

// Whether that text stays the same a hundredth of a pixel either way: a
// side on the edge between two texts may show either in the window.
bool steadySide(double pixels, int ownSide, int unit, double resolution)
{
    return sideText(pixels - 0.01, ownSide, unit, resolution) == sideText(pixels + 0.01, ownSide, unit, resolution);
}

// A photo's values as the controls show them when it is shown: the size
// fields in its unit, the resolution, the mode, the sliders, and in
// "Crop & Resize" its cut in the preview. Auto Rotate has no control of
// the panel (only the dialog that names a new setting shows it), so it is
// no part of them.
struct Look
{
    QSize own;
    QSizeF size;
    int mode = 0;
    int unit = 0;
    double resolution = 300;
    int sharpen = 0;
    int grain = 0;
    QRectF crop;
};

// Whether two looks of a photo differ: a text of the size fields, the
// unit, the resolution, the mode, a slider, or in "Crop & Resize" an edge
// of the cut by a pixel or more. Unsure where a side's text is on the edge
// between two, or where the cut moved by less than the model's pixel and
// a half (its cuts may be that far from the window's, which then rounds
// them to whole pixels).
Tri looksDiffer(const Look &a, const Look &b)
{
    if (a.mode != b.mode || a.unit != b.unit || std::abs(a.resolution - b.resolution) > 1e-6 ||
        a.sharpen != b.sharpen || a.grain != b.grain)
        return Tri::Yes;
    bool differ = false;
    bool unsure = false;
    const auto side = [&](double pa, double pb, int own) {
        if (!steadySide(pa, own, a.unit, a.resolution) || !steadySide(pb, own, b.unit, b.resolution))
            unsure = true;
        else if (sideText(pa, own, a.unit, a.resolution) != sideText(pb, own, b.unit, b.resolution))
            differ = true;
    };
    side(a.size.width(), b.size.width(), a.own.width());
    side(a.size.height(), b.size.height(), a.own.height());
    if (a.mode == CropAndResize) {
        const double most = std::max({std::abs(a.crop.left() - b.crop.left()), std::abs(a.crop.top() - b.crop.top()),
                                      std::abs(a.crop.right() - b.crop.right()),
                                      std::abs(a.crop.bottom() - b.crop.bottom())});
        if (most >= 1.5)
            differ = true;
        else if (most > 0.05)
            unsure = true;
    }
    return differ ? Tri::Yes : unsure ? Tri::Either : Tri::No;
}

// The name a photo is given: a setting or preset loaded or saved for it
// (unmarked, and measured from then on against the values it then has),
// "Original Size" (marked until a setting or preset is loaded or saved for
// it), or a copied photo's name and mark, pasted.
struct Naming
{
    enum How
    {
        Loaded,
        Original,
        Pasted
    } how = Loaded;
    std::string category;
    std::string name;
    // The copied photo's mark, for a paste.
    Tri mark = Tri::No;
    // The name is a preset's or a setting's of the user's (a shipped
    // setting or preset of the same name is another thing, and so are a
    // setting and a preset of one name: renaming one leaves the other).
    bool userPreset = false;
    bool userSetting = false;
};

const std::string originalSize = "Original Size";

// A size given to a photo.
struct Instruction
{
    enum Kind
    {
        Own,
        Percent,
        Box
    } kind = Own;
    // Percentages of the photo's own sides, or the box in pixels.
    double width = 100;
    double height = 100;
    // The box's longer side goes to the photo's longer side.
    bool autoRotate = false;
    // What gave it, for the messages.
    std::string what = "opened";
};

std::ostream &operator<<(std::ostream &os, const Instruction &i)
{
    os << "'" << i.what << "': ";
    if (i.kind == Instruction::Own)
        return os << "its own size";
    if (i.kind == Instruction::Percent)
        return os << i.width << " x " << i.height << " %";
    return os << "box " << i.width << " x " << i.height << " px" << (i.autoRotate ? " (auto rotate)" : "");
}

// The model's photo: its own size, the last size given to it, what it then
// is, and the values the rule gives with a size.
struct Photo
{
    QSize own;
    Instruction last;
    QSizeF size;
    int mode = 0;
    double resolution = 300;
    bool autoRotate = false;
    int unit = 0;
    int sharpen = 0;
    int grain = 0;
    // The part of the picture it takes, in pixels of the picture.
    QRectF crop;
    // What the title and the Document Size box name it: the category of
    // its setting (none for a preset and "Original Size"), its name, and
    // whether it is marked "(modified)".
    std::string category;
    std::string name = originalSize;
    Tri mark = Tri::Yes;
    // Its name is that of a preset of the user's (Manage Presets then acts
    // on that preset while its file holds it), or of a setting of the
    // user's.
    bool userPreset = false;
    bool userSetting = false;
    // What its mark is measured against: the look it had when its setting
    // or preset was loaded or saved for it; nothing, so that it stays
    // marked ("Original Size", and a marked set pasted, whose setting was
    // never loaded for it); or, after a set pasted whose mark the model
    // could not tell, what the model does not know.
    enum Against
    {
        Reference,
        StaysMarked,
        Unknown
    } against = StaysMarked;
    Look reference;

    Look look() const
    {
        Look l;
        l.own = own;
        l.size = size;
        l.mode = mode;
        l.unit = unit;
        l.resolution = resolution;
        l.sharpen = sharpen;
        l.grain = grain;
        l.crop = crop;
        return l;
    }
    // The name given, and the mark with it.
    void take(const Naming &n)
    {
        category = n.how == Naming::Original ? std::string() : n.category;
        name = n.how == Naming::Original ? originalSize : n.name;
        userPreset = n.how != Naming::Original && n.userPreset;
        userSetting = n.how != Naming::Original && n.userSetting;
        reference = look();
        switch (n.how) {
        case Naming::Loaded:
            mark = Tri::No;
            against = Reference;
            break;
        case Naming::Original:
            mark = Tri::Yes;
            against = StaysMarked;
            break;
        case Naming::Pasted:
            // Unmarked, the set pasted is the setting as it holds for this
            // photo, which later values are measured against.
            mark = n.mark;
            against = n.mark == Tri::No ? Reference : n.mark == Tri::Yes ? StaysMarked : Unknown;
            break;
        }
    }
    // The mark after an action changed its values, which keeps its name.
    void remark()
    {
        mark = against == StaysMarked ? Tri::Yes : against == Unknown ? Tri::Either : looksDiffer(look(), reference);
    }

    // The size an instruction gives it in its mode.
    QSizeF sizeFor(const Instruction &i) const
    {
        if (i.kind == Instruction::Own)
            return QSizeF(own);
        if (i.kind == Instruction::Percent) {
            const QSizeF s(own.width() * i.width / 100.0, own.height() * i.height / 100.0);
            return mode == Resize ? fittedInside(own, s) : s;
        }
        const QSizeF box = i.autoRotate ? turnedTo(own, QSizeF(i.width, i.height)) : QSizeF(i.width, i.height);
        return mode == Resize ? fittedInside(own, box) : box;
    }
    void give(const Instruction &i)
    {
        last = i;
        size = sizeFor(i);
    }
    // The size an action leaves it, kept as the last size given: a
    // percentage stays one.
    void keep(const QSizeF &s, const std::string &what)
    {
        Instruction i;
        i.what = what;
        if (last.kind == Instruction::Own && sameSize(s, QSizeF(own))) {
            i.kind = Instruction::Own;
        } else if (last.kind != Instruction::Box) {
            i.kind = Instruction::Percent;
            i.width = 100.0 * s.width() / own.width();
            i.height = 100.0 * s.height() / own.height();
        } else {
            i.kind = Instruction::Box;
            i.width = s.width();
            i.height = s.height();
        }
        last = i;
        size = s;
    }
    // The output in whole pixels, as it is saved.
    QSizeF output() const { return QSizeF(std::floor(size.width() + 0.5), std::floor(size.height() + 0.5)); }
    // After an action: a crop drawn for it; else a cut a setting gave it
    // when the cut has the proportions of its size; else the cut it had
    // while its size keeps the cut's proportions; else centred anew, with
    // the proportions of its output in whole pixels.
    void settleCrop(const QRectF *drawn, const QRectF *given)
    {
        otherCrop = QRectF();
        if (drawn) {
            crop = *drawn;
        } else if (given && cutFits(*given, size)) {
            crop = *given;
        } else if (!cutFits(crop, size)) {
            crop = centredCrop(own, output());
            // A side of exactly half a pixel more than a whole one (as the
            // decimal numbers typed give it, give or take the last binary
            // digit) rounds either way: the cut of the other rounding is
            // the window's as well.
            const auto halfway = [](double v) { return std::abs(v - std::floor(v) - 0.5) < 1e-6; };
            if (halfway(size.width()) || halfway(size.height())) {
                const QSizeF down(halfway(size.width()) ? std::floor(size.width()) : output().width(),
                                  halfway(size.height()) ? std::floor(size.height()) : output().height());
                otherCrop = centredCrop(own, down);
            }
        }
    }
    // The cut of the other rounding, where the output's side is on the
    // edge (empty elsewhere).
    QRectF otherCrop;
};

// A name as the title shows it: "CATEGORY | NAME", or the name alone.
std::string labelText(const std::string &category, const std::string &name)
{
    return category.empty() ? name : category + " | " + name;
}
bool markMatches(Tri expected, bool marked)
{
    return expected == Tri::Either || marked == (expected == Tri::Yes);
}
bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string markText(Tri mark)
{
    return mark == Tri::Yes ? " (modified)" : mark == Tri::Either ? " (modified or not)" : "";
}

std::ostream &operator<<(std::ostream &os, const Photo &p)
{
    return os << "'" << (p.category.empty() ? "" : p.category + " | ") << p.name << "'" << markText(p.mark) << ": "
              << p.size.width() << "x" << p.size.height() << " " << modeName(p.mode) << " crop " << rectText(p.crop)
              << " from " << p.last << ", " << p.resolution << " ppi, " << unitName(p.unit)
              << (p.autoRotate ? ", auto rotate" : "") << ", sharpen " << p.sharpen << ", grain " << p.grain;
}

// A change of a photo, which an undo step takes back: its size, mode, crop,
// resolution, unit, Auto Rotate and the other values the sequences change.
bool photoChanged(const Photo &a, const Photo &b)
{
    return !sameSize(a.size, b.size) || a.mode != b.mode || !sameRect(a.crop, b.crop) ||
           std::abs(a.resolution - b.resolution) > 1e-6 || a.unit != b.unit || a.autoRotate != b.autoRotate ||
           a.sharpen != b.sharpen || a.grain != b.grain;
}
// A change of what the title and the box name a photo.
bool labelChanged(const Photo &a, const Photo &b)
{
    return a.category != b.category || a.name != b.name || a.mark != b.mark || a.userPreset != b.userPreset ||
           a.userSetting != b.userSetting;
}
// The same where the model can tell: a mark it cannot tell is no change.
bool labelSurelyChanged(const Photo &a, const Photo &b)
{
    return a.category != b.category || a.name != b.name || a.userPreset != b.userPreset ||
           a.userSetting != b.userSetting || (a.mark != Tri::Either && b.mark != Tri::Either && a.mark != b.mark);
}

// Whether the photo is enlarged: its output, in whole pixels, wider or
// higher than the part of the picture it shows (its cut in "Crop &
// Resize", else the whole picture). Where the part's edges are not on
// whole pixels (the window may round each of them either way), or the
// output is on the edge of rounding, two pixels either way are left open.
Tri enlarged(const Photo &p)
{
    const QRectF part = p.mode == CropAndResize ? p.crop : QRectF(0, 0, p.own.width(), p.own.height());
    const QSizeF out = p.output();
    bool unsure = false;
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    const auto along = [&](double output, double exact, double from, double to) {
        const bool steadyOutput = std::abs(exact - std::floor(exact) - 0.5) > 0.01;
        if (whole(from) && whole(to) && steadyOutput)
            return output > std::round(to - from);
        if (output >= to - from + 2)
            return true;
        if (output > to - from - 2)
            unsure = true;
        return false;
    };
    const bool wider = along(out.width(), p.size.width(), part.left(), part.right());
    const bool higher = along(out.height(), p.size.height(), part.top(), part.bottom());
    return wider || higher ? Tri::Yes : unsure ? Tri::Either : Tri::No;
}

// A photo just opened: its own size, the whole picture, and the factory
// setting's values.
Photo newPhoto(const QSize &own, const FileValues &factory, const std::string &what)
{
    Photo p;
    p.own = own;
    p.size = QSizeF(own);
    p.last.what = what;
    p.mode = int(number(factory, K::RetargetMethod));
    p.resolution = number(factory, K::ResizedResolution);
    p.autoRotate = flag(factory, K::AutoRotate);
    p.unit = int(number(factory, K::ResizeUnit));
    p.sharpen = int(number(factory, K::SharpenAmount));
    p.grain = int(number(factory, K::GrainAmount));
    p.crop = QRectF(0, 0, own.width(), own.height());
    return p;
}

// A photo added to a batch: its own size, the whole picture, and the values
// of the setting in use, the shown photo's.
Photo addedPhoto(const QSize &own, const Photo &shown)
{
    Photo p = shown;
    p.own = own;
    p.size = QSizeF(own);
    p.last = Instruction();
    p.last.what = "added";
    p.crop = QRectF(0, 0, own.width(), own.height());
    p.take({Naming::Original, {}, {}, Tri::Yes});
    return p;
}

// A setting or preset the user can load, and the file that holds it.
struct SettingFile
{
    std::string label;
    // The tree item's text, or the preset menu's entry.
    std::string name;
    enum Where
    {
        FactoryTree,
        UserTree,
        PresetBox
    } where;
    // Shipped with the program (else one of the user's own).
    bool shipped;
    // Its file: in the factory folder, the factory preset folder, the
    // user's setting folder or the user's preset folder.
    enum Folder
    {
        Factory,
        FactoryPresets,
        User,
        UserPresets
    } folder;
    std::string file;

    // The name a photo it reaches takes: a preset's without the menu's
    // "Factory: " or "User: ".
    std::string named() const
    {
        const std::string text = name;
        return where == PresetBox ? text.substr(text.find(": ") + 2) : text;
    }
};

// The name of the file (without ".f1s") that holds a setting or preset of
// that category and name, as stored files have always been named: the name
// without the blanks at its ends, after the category and "__" when it has
// one; each character that a file name of other systems cannot hold
// spelled out ("/" as "-5-"), and two blanks in a row as "_". So "a/b" and
// "a-5-b", " lead" and "lead", "A" | "B__C" and "A__B" | "C" share a file.
QString fileBase(const std::string &category, const std::string &name)
{
    QString base = QString::fromStdString(name).trimmed();
    if (!category.empty())
        base = QString::fromStdString(category) + QStringLiteral("__") + base;
    static const char *const spelled[][2] = {{"\\", "-1-"}, {":", "-2-"}, {"<", "-3-"},  {">", "-4-"},
                                             {"/", "-5-"},   {"|", "-6-"}, {"\"", "-7-"}, {"*", "-8-"},
                                             {"?", "-9-"},   {"'", "-10-"}, {"  ", "_"}};
    for (const auto &s : spelled)
        base.replace(QLatin1String(s[0]), QLatin1String(s[1]));
    return base;
}
// What the Document Size box's menu entry of a preset carries: which of
// the two folders, and the preset's file.
QString presetEntry(bool user, const std::string &name)
{
    return (user ? QStringLiteral("User: ") : QStringLiteral("Factory: ")) + fileBase(std::string(), name);
}

const SettingFile::Where FactoryTree = SettingFile::FactoryTree, UserTree = SettingFile::UserTree,
                         PresetBox = SettingFile::PresetBox;
const SettingFile::Folder Factory = SettingFile::Factory, FactoryPresets = SettingFile::FactoryPresets,
                          User = SettingFile::User, UserPresets = SettingFile::UserPresets;

// clang-format off
const SettingFile factoryDefault{"Factory Default", "Factory Default", FactoryTree, true, Factory,
                                 "Factory Default.f1s"};

const SettingFile loadable[] = {
    factoryDefault,
    {"Enlarge 150 % (factory)",   "150 %",              FactoryTree, true,  Factory,        "Enlarge__150 %.f1s"},
    {"Enlarge 200 % (factory)",   "200 %",              FactoryTree, true,  Factory,        "Enlarge__200 %.f1s"},
    {"Enlarge 400 % (factory)",   "400 %",              FactoryTree, true,  Factory,        "Enlarge__400 %.f1s"},
    {"Enlarge 150 % (user copy)", "150 %",              UserTree,    false, User,           "Enlarge__150 %.f1s"},
    {"Web 1000",                  "Web 1000",           UserTree,    false, User,           "Web 1000.f1s"},
    {"Square 800",                "Square 800",         UserTree,    false, User,           "Square 800.f1s"},
    {"Double",                    "Double",             UserTree,    false, User,           "Double.f1s"},
    {"Print 5 x 4",               "Print 5 x 4",        UserTree,    false, User,           "Print 5 x 4.f1s"},
    {"A 200",                     "A 200",              UserTree,    false, User,           "A 200.f1s"},
    {"B 400",                     "B 400",              UserTree,    false, User,           "B 400.f1s"},
    {"Width 900 (one side)",      "Width 900",          UserTree,    false, User,           "Width 900.f1s"},
    // Names that map onto the file of another name: "a-5-b", "lead" and
    // "A__B" | "C" would be stored in the same files.
    {"a/b",                       "a/b",                UserTree,    false, User,           "a-5-b.f1s"},
    {"' lead'",                   " lead",              UserTree,    false, User,           "lead.f1s"},
    {"A | B__C",                  "B__C",               UserTree,    false, User,           "A__B__C.f1s"},
    {"preset Web 1000 px",        "User: Web 1000 px",  PresetBox,   false, UserPresets,    "Web 1000 px.f1s"},
    {"preset p/q",                "User: p/q",          PresetBox,   false, UserPresets,    "p-5-q.f1s"},
    {"preset ' lead'",            "User:  lead",        PresetBox,   false, UserPresets,    "lead.f1s"},
    {"preset 4 x 6 in",           "Factory: 4 x 6 in",  PresetBox,   true,  FactoryPresets, "4 x 6 in.f1s"},
    {"preset 5 x 7 in",           "Factory: 5 x 7 in",  PresetBox,   true,  FactoryPresets, "5 x 7 in.f1s"},
    {"preset 8 x 10 in",          "Factory: 8 x 10 in", PresetBox,   true,  FactoryPresets, "8 x 10 in.f1s"},
    {"preset A3",                 "Factory: A3",        PresetBox,   true,  FactoryPresets, "A3.f1s"},
    {"preset A4",                 "Factory: A4",        PresetBox,   true,  FactoryPresets, "A4.f1s"},
    {"preset A5",                 "Factory: A5",        PresetBox,   true,  FactoryPresets, "A5.f1s"},
    {"preset Default",            "Factory: Default",   PresetBox,   true,  FactoryPresets, "Default.f1s"},
};
// clang-format on
constexpr int kLoadable = int(sizeof(loadable) / sizeof(loadable[0]));

// Two spellings of one file: a setting (or a preset) of either category
// and name is stored in it. The first of each is written at start.
struct SharedFile
{
    bool preset;
    std::string category[2];
    std::string name[2];
};
const SharedFile sharedFiles[] = {
    {false, {"", ""}, {"a/b", "a-5-b"}},      {false, {"", ""}, {" lead", "lead"}},
    {false, {"A", "A__B"}, {"B__C", "C"}},    {true, {"", ""}, {"p/q", "p-5-q"}},
    {true, {"", ""}, {" lead", "lead"}},
};

// What a setting gives a photo it reaches, from the values its file holds:
// its mode, Auto Rotate, unit and slider values when it holds them; a
// percentage of the photo's own size; a box, which a shipped setting in a
// print unit keeps at its print size in the photo's resolution and one of
// the user's own brings with its resolution; one side alone, with the other
// side as the photo has it; its own size when it holds sizes of -1; nothing
// of the size when it holds none. A cut it holds (fractions of the picture)
// is offered back for the crop.
bool giveSetting(Photo &p, const SettingFile &s, const FileValues &v, QRectF &cut)
{
    if (holds(v, K::RetargetMethod))
        p.mode = int(number(v, K::RetargetMethod));
    if (holds(v, K::AutoRotate))
        p.autoRotate = flag(v, K::AutoRotate);
    if (holds(v, K::SharpenAmount))
        p.sharpen = int(number(v, K::SharpenAmount));
    if (holds(v, K::GrainAmount))
        p.grain = int(number(v, K::GrainAmount));
    const int unit = holds(v, K::ResizeUnit) ? int(number(v, K::ResizeUnit)) : p.unit;
    const double fileResolution = holds(v, K::ResizedResolution) ? number(v, K::ResizedResolution) : 0.0;
    const double scale = s.shipped && isPrintUnit(unit) && fileResolution > 0 ? p.resolution / fileResolution : 1.0;
    const bool hasWidth = holds(v, K::Width) && number(v, K::Width) > 0;
    const bool hasHeight = holds(v, K::Height) && number(v, K::Height) > 0;
    Instruction i;
    i.what = s.label;
    i.autoRotate = p.autoRotate;
    bool sized = true;
    if (unit == 1 && (holds(v, K::WidthPercentage) || holds(v, K::HeightPercentage))) {
        i.kind = Instruction::Percent;
        i.width = holds(v, K::WidthPercentage) ? number(v, K::WidthPercentage) : 100.0;
        i.height = holds(v, K::HeightPercentage) ? number(v, K::HeightPercentage) : 100.0;
    } else if (hasWidth && hasHeight) {
        i.kind = Instruction::Box;
        i.width = number(v, K::Width) * scale;
        i.height = number(v, K::Height) * scale;
    } else if (hasWidth || hasHeight) {
        i.kind = Instruction::Box;
        i.autoRotate = false;
        i.width = hasWidth ? number(v, K::Width) * scale : p.size.width();
        i.height = hasHeight ? number(v, K::Height) * scale : p.size.height();
    } else if (holds(v, K::Width) || holds(v, K::Height)) {
        i.kind = Instruction::Own;
    } else {
        sized = false;
    }
    if (!s.shipped && fileResolution > 0)
        p.resolution = fileResolution;
    p.unit = unit;
    if (sized)
        p.give(i);
    const bool hasCut =
        holds(v, K::CropLeft) && holds(v, K::CropTop) && holds(v, K::CropRight) && holds(v, K::CropBottom);
    if (hasCut)
        cut = QRectF(QPointF(number(v, K::CropLeft) * p.own.width(), number(v, K::CropTop) * p.own.height()),
                     QPointF(number(v, K::CropRight) * p.own.width(), number(v, K::CropBottom) * p.own.height()));
    return hasCut;
}

// What Save (the whole set) or Save As Preset (the values of the size box)
// writes for a photo, as the model works it out: its size in pixels and in
// percent of its own, its unit, resolution and Auto Rotate (the dialog's
// box, left as it opens); a setting also its mode, sliders and cut.
FileValues savedValues(const Photo &p, bool preset)
{
    const auto text = [](double v) { return QString::number(v, 'g', 17); };
    FileValues v;
    v.insert(K::Width, text(p.size.width()));
    v.insert(K::Height, text(p.size.height()));
    v.insert(K::WidthPercentage, text(100.0 * p.size.width() / p.own.width()));
    v.insert(K::HeightPercentage, text(100.0 * p.size.height() / p.own.height()));
    v.insert(K::ResizeUnit, text(p.unit));
    v.insert(K::ResizedResolution, text(p.resolution));
    v.insert(K::AutoRotate, p.autoRotate ? QStringLiteral("true") : QStringLiteral("false"));
    if (!preset) {
        v.insert(K::RetargetMethod, text(p.mode));
        v.insert(K::SharpenAmount, text(p.sharpen));
        v.insert(K::GrainAmount, text(p.grain));
        v.insert(K::CropLeft, text(p.crop.left() / p.own.width()));
        v.insert(K::CropTop, text(p.crop.top() / p.own.height()));
        v.insert(K::CropRight, text(p.crop.right() / p.own.width()));
        v.insert(K::CropBottom, text(p.crop.bottom() / p.own.height()));
    }
    return v;
}

// Where a file written for a photo of that size differs from what the
// model works out: a size by a pixel or more, a cut by a pixel and a half,
// any other value at all. Empty where they agree.
std::string differences(const FileValues &written, const FileValues &expected, const QSize &own)
{
    std::ostringstream out;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const int key = it.key();
        double tolerance = 1e-6;
        if (key == K::Width || key == K::Height)
            tolerance = 1.0;
        else if (key == K::WidthPercentage || key == K::HeightPercentage)
            tolerance = 100.0 / (key == K::WidthPercentage ? own.width() : own.height());
        else if (key == K::CropLeft || key == K::CropRight)
            tolerance = 1.5 / own.width();
        else if (key == K::CropTop || key == K::CropBottom)
            tolerance = 1.5 / own.height();
        const bool same =
            key == K::AutoRotate
                ? flag(written, key) == flag(expected, key)
                : holds(written, key) && std::abs(number(written, key) - number(expected, key)) < tolerance;
        if (!same)
            out << " key " << key << " holds '" << written.value(key).toStdString() << "', expected '"
                << it.value().toStdString() << "';";
    }
    return out.str();
}

// The shown photo's set as Ctrl+C took it.
struct Copied
{
    bool valid = false;
    Photo photo;
};

// What Ctrl+V gives a selected photo: the copied set as a setting of the
// user's own, its size in percent when it was shown in percent, else a box
// in pixels, and its cut.
bool givePaste(Photo &p, const Photo &c, QRectF &cut)
{
    Instruction given;
    given.what = "pasted";
    given.autoRotate = c.autoRotate;
    if (c.unit == 1) {
        given.kind = Instruction::Percent;
        given.width = 100.0 * c.size.width() / c.own.width();
        given.height = 100.0 * c.size.height() / c.own.height();
    } else {
        given.kind = Instruction::Box;
        given.width = c.size.width();
        given.height = c.size.height();
    }
    p.mode = c.mode;
    p.autoRotate = c.autoRotate;
    p.resolution = c.resolution;
    p.unit = c.unit;
    p.sharpen = c.sharpen;
    p.grain = c.grain;
    p.give(given);
    cut = QRectF(c.crop.left() / c.own.width() * p.own.width(), c.crop.top() / c.own.height() * p.own.height(),
                 c.crop.width() / c.own.width() * p.own.width(), c.crop.height() / c.own.height() * p.own.height());
    return true;
}

class SequenceWindow : public AmpliroDialog
{
public:
    // The preview never starts a pass: what is checked here is the photos'
    // parameters, and thousands of passes would only make the test slow.
    SequenceWindow()
    {
        m_firstStepDelay = std::numeric_limits<int>::max() / 2;
        m_secondStepDelay = std::numeric_limits<int>::max() / 2;
    }
    MultipleThumbnailsWidget *list() const { return m_batchList; }
    SettingsTreeWidget *userTree() const { return m_userTree; }
    SettingsTreeWidget *factoryTree() const { return m_factoryTree; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *okButton() const { return m_okButton; }
    QToolButton *nextButton() const { return m_nextButton; }
    QToolButton *previousButton() const { return m_previousButton; }
    QShortcut *undoShortcut() const { return m_undoShortcut; }
    QShortcut *redoShortcut() const { return m_redoShortcut; }
    Preview *scene() const { return m_previewScene; }
    int undoSteps() const { return m_undoList.size(); }
    int undoPosition() const { return m_undoPosition; }
    // The files the window reads for the photos' thumbnails once a preview
    // pass ends (the test's passes never start, and rendering thumbnails
    // would only make it slow): the host drops each it cannot read.
    void readForThumbnails(const QList<int> &ids)
    {
        for (const int id : ids) {
            PixelLayout layout;
            if (host()->imageIDs().contains(id))
                loadBatchImage(id, layout);
        }
    }
    // What a drawn thumbnail leaves in its photo's parameters (its original
    // size), without the render, which takes a 33 ms poll or more.
    void thumbnailDrawn(int id, const Rect &bounds)
    {
        ThumbnailEntry entry = GetThumbnailEntry(id);
        entry.sourceRect = entry.secondRect = entry.thirdRect = bounds;
        SetThumbnailEntry(id, entry);
    }
};

// One undo step of the model: each photo it changed, before and after.
using Step = QMap<int, QPair<Photo, Photo>>;

struct Model
{
    QMap<int, Photo> photos;
    // The strip's rows, first to last.
    QList<int> order;
    QList<int> selected;
    int shown = -1;
    // When photos added last took the window (the test's clock).
    qint64 lastSwitch = 0;
    QList<Step> steps;
    // Steps undone, which a redo gives back (the last ones of steps).
    int undone = 0;
    Copied copied;
    // The settings the User Settings tree lists, by name, with their
    // category (none: empty): those the user's folder holds at first,
    // those saved, less those deleted, spoilt or replaced, each under the
    // name and in the category it was last renamed or moved to.
    QMap<QString, std::string> userSettings;
    // What the user's files hold, as the model works them out: settings by
    // name (loadable while userSettings lists them), and the user's presets
    // by the name they have now (those written by hand at first among
    // them).
    QMap<QString, FileValues> savedSettings;
    QMap<QString, FileValues> userPresets;
    // Files of the user's that another program spoilt, and that the window
    // no longer lists: no name of the sequence is saved onto them.
    QSet<QString> spoilt;

    // The setting or the preset of the user's that the file of that name
    // holds (none: empty).
    QString settingStoredAs(const QString &base) const
    {
        for (auto it = userSettings.cbegin(); it != userSettings.cend(); ++it)
            if (fileBase(it.value(), it.key().toStdString()) == base)
                return it.key();
        return {};
    }
    QString presetStoredAs(const QString &base) const
    {
        for (auto it = userPresets.cbegin(); it != userPresets.cend(); ++it)
            if (fileBase(std::string(), it.key().toStdString()) == base)
                return it.key();
        return {};
    }

    // The photos a size or value given reaches: the one shown and every one
    // selected.
    QList<int> reached() const
    {
        QList<int> ids = selected;
        if (!ids.contains(shown))
            ids << shown;
        return ids;
    }
};

QList<int> sorted(QList<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string idsText(const QList<int> &ids)
{
    std::string s;
    for (const int id : ids)
        s += " " + std::to_string(id);
    return s.empty() ? " none" : s;
}

class BatchSequencesTest : public WindowWithSettingFilesTest<SequenceWindow, ImageListHost>
{
protected:
    // The sequences of the seeds from firstSeed on, each checked against
    // the model after every action; verbose prints every photo after every
    // action, all runs every sequence (and names each that fails) rather
    // than ending with the first that fails.
    void runSequences(unsigned firstSeed, int sequences, bool verbose, bool all);

    void SetUp() override
    {
        WindowWithSettingFilesTest::SetUp();
        // Every cut is centred on the picture's middle.
        UserSettingsKeys::write(UserSettingsKeys::CropMode, 1);
        factory = readSettingXml(factoryFolder + QStringLiteral("/Factory Default.f1s"));
        ASSERT_TRUE(holds(factory, K::RetargetMethod) && holds(factory, K::ResizedResolution) &&
                    holds(factory, K::AutoRotate) && holds(factory, K::ResizeUnit) &&
                    holds(factory, K::SharpenAmount) && holds(factory, K::GrainAmount))
            << "the factory setting file";
    }

    QString filterFolder() const
    {
        return GeneralFilter::instance()->UserSettingsFolder() + QStringLiteral("/Ampliro");
    }
    QString presetFolder() const
    {
        return GeneralFilter::instance()->UserSettingsFolder() + QStringLiteral("/Size-Presets");
    }
    QString pathOf(const SettingFile &s) const
    {
        const QString folder = s.folder == SettingFile::Factory          ? factoryFolder
                               : s.folder == SettingFile::FactoryPresets ? factoryPresetFolder
                               : s.folder == SettingFile::User           ? filterFolder()
                                                                         : presetFolder();
        return folder + QLatin1Char('/') + QString::fromStdString(s.file);
    }

    // The user's settings and presets as every sequence starts with them,
    // written by hand; then every loadable file read back as this test
    // reads it.
    void writeUserFiles()
    {
        for (const QString &folder : {filterFolder(), presetFolder()}) {
            QDir(folder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        // User settings as a user saves them: the whole set, the factory
        // setting's values with their own.
        FileValues base = factory;
        base.remove(K::SettingDescription);
        base.remove(K::DocumentSize);
        const auto text = [](double v) { return QString::number(v, 'g', 17); };
        const auto truth = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
        const auto userSetting = [&](const QString &name, const std::vector<std::pair<int, QString>> &values,
                                     const QString &category = QString()) {
            FileValues set = base;
            for (const auto &v : values)
                set.insert(v.first, v.second);
            ASSERT_TRUE(writeSettingXml(filterFolder() + QLatin1Char('/') +
                                            fileBase(category.toStdString(), name.toStdString()) +
                                            QStringLiteral(".f1s"),
                                        QStringLiteral("Ampliro"), name, set, category));
        };
        const auto percent = [&](double p, int mode) {
            return std::vector<std::pair<int, QString>>{{K::Width, text(-1)},
                                                        {K::Height, text(-1)},
                                                        {K::ResizeUnit, text(1)},
                                                        {K::WidthPercentage, text(p)},
                                                        {K::HeightPercentage, text(p)},
                                                        {K::AutoRotate, truth(false)},
                                                        {K::ResizedResolution, text(300)},
                                                        {K::RetargetMethod, text(mode)}};
        };
        userSetting(QStringLiteral("Web 1000"), {{K::Width, text(1000)},
                                                 {K::Height, text(625)},
                                                 {K::ResizeUnit, text(0)},
                                                 {K::AutoRotate, truth(false)},
                                                 {K::ResizedResolution, text(300)},
                                                 {K::RetargetMethod, text(Resize)},
                                                 {K::GrainAmount, text(30)}});
        userSetting(QStringLiteral("Square 800"), {{K::Width, text(800)},
                                                   {K::Height, text(800)},
                                                   {K::ResizeUnit, text(0)},
                                                   {K::AutoRotate, truth(false)},
                                                   {K::ResizedResolution, text(300)},
                                                   {K::RetargetMethod, text(CropAndResize)},
                                                   {K::SharpenAmount, text(70)}});
        userSetting(QStringLiteral("Print 5 x 4"), {{K::Width, text(1000)},
                                                    {K::Height, text(800)},
                                                    {K::ResizeUnit, text(2)},
                                                    {K::AutoRotate, truth(true)},
                                                    {K::ResizedResolution, text(200)},
                                                    {K::RetargetMethod, text(CropAndResize)}});
        userSetting(QStringLiteral("Double"), percent(200.0, Stretch));
        userSetting(QStringLiteral("A 200"), percent(200.0, Resize));
        userSetting(QStringLiteral("B 400"), percent(400.0, Resize));
        // A setting of the user's own that holds one side and not the
        // other, with values that are no size.
        ASSERT_TRUE(writeSettingXml(filterFolder() + QStringLiteral("/Width 900.f1s"), QStringLiteral("Ampliro"),
                                    QStringLiteral("Width 900"),
                                    {{K::Width, text(900)},
                                     {K::ResizeUnit, text(0)},
                                     {K::AutoRotate, truth(false)},
                                     {K::ResizedResolution, text(240)},
                                     {K::RetargetMethod, text(Stretch)},
                                     {K::SharpenAmount, text(60)}}));
        // Settings and presets whose files other names map onto: "a/b" is
        // stored as a-5-b.f1s, " lead" as lead.f1s, "B__C" in the
        // category "A" as A__B__C.f1s.
        userSetting(QStringLiteral("a/b"), {{K::Width, text(640)},
                                            {K::Height, text(480)},
                                            {K::ResizeUnit, text(0)},
                                            {K::AutoRotate, truth(false)},
                                            {K::ResizedResolution, text(150)},
                                            {K::RetargetMethod, text(Stretch)},
                                            {K::GrainAmount, text(20)}});
        userSetting(QStringLiteral(" lead"), percent(300.0, CropAndResize));
        userSetting(QStringLiteral("B__C"),
                    {{K::Width, text(500)},
                     {K::Height, text(500)},
                     {K::ResizeUnit, text(0)},
                     {K::AutoRotate, truth(false)},
                     {K::ResizedResolution, text(300)},
                     {K::RetargetMethod, text(CropAndResize)},
                     {K::SharpenAmount, text(40)}},
                    QStringLiteral("A"));
        ASSERT_TRUE(writeSettingXml(presetFolder() + QStringLiteral("/p-5-q.f1s"), QStringLiteral("Size-Presets"),
                                    QStringLiteral("p/q"),
                                    {{K::Width, text(800)},
                                     {K::Height, text(600)},
                                     {K::ResizeUnit, text(0)},
                                     {K::AutoRotate, truth(true)},
                                     {K::ResizedResolution, text(300)}}));
        ASSERT_TRUE(writeSettingXml(presetFolder() + QStringLiteral("/lead.f1s"), QStringLiteral("Size-Presets"),
                                    QStringLiteral(" lead"),
                                    {{K::Width, text(-1)},
                                     {K::Height, text(-1)},
                                     {K::ResizeUnit, text(1)},
                                     {K::WidthPercentage, text(250)},
                                     {K::HeightPercentage, text(250)},
                                     {K::AutoRotate, truth(false)},
                                     {K::ResizedResolution, text(300)}}));
        // A shipped percent setting copied into the user's folder.
        ASSERT_TRUE(QFile::copy(factoryFolder + QStringLiteral("/Enlarge__150 %.f1s"),
                                filterFolder() + QStringLiteral("/Enlarge__150 %.f1s")));
        ASSERT_TRUE(writeSettingXml(presetFolder() + QStringLiteral("/Web 1000 px.f1s"),
                                    QStringLiteral("Size-Presets"), QStringLiteral("Web 1000 px"),
                                    {{K::Width, text(1000)},
                                     {K::Height, text(625)},
                                     {K::ResizeUnit, text(0)},
                                     {K::AutoRotate, truth(false)},
                                     {K::ResizedResolution, text(300)}}));
        for (int i = 0; i < kLoadable; ++i) {
            files[i] = readSettingXml(pathOf(loadable[i]));
            ASSERT_FALSE(files[i].isEmpty()) << pathOf(loadable[i]).toStdString();
            categories[i] = readSettingCategory(pathOf(loadable[i])).toStdString();
        }
    }

    Effect effectOf(int id)
    {
        const FilterParameters parameters = host.parameters(id);
        const Rect bounds = host.images.value(id).bounds;
        Effect e;
        GeneralFilter::instance()->filter()->outputSize(RenderModeFinal, parameters,
                                                        QSize(bounds.width(), bounds.height()), e.out);
        e.crop =
            cropRectFromParameters(parameters, Rect(0, 0, bounds.width(), bounds.height()), RenderModeFinal, 0.5, 0.5);
        e.mode = parameters.intValue(K::RetargetMethod);
        return e;
    }
    // The crop a photo holds, in pixels of its picture, in any mode: the
    // part Crop & Resize takes.
    Rect storedCropOf(int id)
    {
        FilterParameters parameters = host.parameters(id);
        parameters.setValue(K::RetargetMethod, int(CropAndResize));
        const Rect bounds = host.images.value(id).bounds;
        return cropRectFromParameters(parameters, Rect(0, 0, bounds.width(), bounds.height()), RenderModeFinal, 0.5,
                                      0.5);
    }

    SequenceWindow *openWindow()
    {
        window.reset(new SequenceWindow);
        window->setClock(&clock);
        window->InitializeUI();
        // Ctrl+O as the stand-alone window has it: the files chosen (in a
        // dialog not shown here) join the run.
        auto *open = new QAction(window.get());
        open->setShortcut(QKeySequence::Open);
        window->addAction(open);
        QObject::connect(open, &QAction::triggered, &host, [this] { emit host.FilesAdded(openFiles); });
        window->resize(1200, 800);
        // Nothing is checked in the preview and the navigator, and painting
        // them after every action would only make the test slow.
        for (QWidget *picture : std::initializer_list<QWidget *>{window->findChild<PreviewView *>(),
                                                                 window->findChild<ThumbnailWidget *>()})
            if (picture)
                picture->hide();
        window->show();
        // The host's photos are listed once the event loop turns.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->list() && window->list()->count() == host.imageCount(); }));
        // Activated once they are: a message the listing brings takes the
        // keyboard while it is open.
        window->activateWindow();
        EXPECT_TRUE(waitForActiveWindow(window.get()));
        return window.get();
    }
    void activate()
    {
        if (QApplication::activeWindow() != window.get()) {
            window->activateWindow();
            waitForActiveWindow(window.get());
        }
    }

    // The files ids given to the open window: by a start of the program
    // (handed over) or by Ctrl+O (chosen in the dialog).
    void giveFiles(const QList<int> &ids, bool byStart)
    {
        openFiles = ids;
        if (byStart) {
            bool taken = false;
            QTimer::singleShot(0, &host, [&] {
                emit host.FilesAdded(ids);
                taken = true;
            });
            EXPECT_TRUE(QTest::qWaitFor([&] { return taken; }));
        } else {
            activate();
            QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
        }
    }

    // A click on the photo's thumbnail, wherever the strip has it.
    void clickPhoto(int id, Qt::KeyboardModifiers modifiers)
    {
        MultipleThumbnailsWidget *list = window->list();
        const int row = list->rowOfImage(id);
        ASSERT_GE(row, 0) << "photo " << id << " is not in the strip";
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(list->item(row)).center());
    }
    static QTreeWidgetItem *findItem(SettingsTreeWidget *tree, const QString &name)
    {
        const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        for (QTreeWidgetItem *item : found)
            if (item->childCount() == 0)
                return item;
        return nullptr;
    }
    static QPoint showItem(SettingsTreeWidget *tree, QTreeWidgetItem *item)
    {
        if (item->parent())
            item->parent()->setExpanded(true);
        tree->scrollToItem(item);
        return tree->visualItemRect(item).center();
    }
    bool clickTreeItem(SettingsTreeWidget *tree, const QString &name)
    {
        QTreeWidgetItem *item = findItem(tree, name);
        if (!item)
            return false;
        // A click on the item that is already selected loads nothing: the
        // user clicks another first, as the model expects only real loads.
        tree->setCurrentItem(nullptr);
        tree->clearSelection();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, showItem(tree, item));
        return true;
    }
    void choosePreset(const QString &data)
    {
        PresetGroupbox *box = window->sizePresetBox();
        QAction *action = findPreset(*box->presetsMenu(), data);
        ASSERT_TRUE(action) << data.toStdString();
        action->trigger();
    }
    SizeLineEdit *sizeField(bool width) const
    {
        return window->sizeView()->findChild<SizeLineEdit *>(width ? QStringLiteral("widthField")
                                                                   : QStringLiteral("heightField"));
    }
    SizeLineEdit *resolutionField() const
    {
        return window->sizeView()->findChild<SizeLineEdit *>(QStringLiteral("resolutionField"));
    }
    QComboBox *unitBox() const { return window->sizeView()->findChild<QComboBox *>(QStringLiteral("unitBox")); }
    CustomSlider *sliderOf(int key) const
    {
        for (IntSliderControl *c : window->findChildren<IntSliderControl *>())
            if (c->keys().contains(key))
                return c->slider();
        return nullptr;
    }
    // The category a setting of a tree is listed in (none: empty).
    static std::string categoryOf(const QTreeWidgetItem *item)
    {
        return item->parent() ? item->parent()->text(0).toStdString() : std::string();
    }
    QPushButton *sizeButton(const char *name) const
    {
        return window->sizeView()->findChild<QPushButton *>(QLatin1String(name));
    }
    // Types text into a field of the size view and leaves it with Tab.
    void typeInto(QLineEdit *field, const QString &text)
    {
        activate();
        field->setFocus();
        field->selectAll();
        for (const QChar c : text)
            QTest::keyClick(field, c.toLatin1());
        QTest::keyClick(field, Qt::Key_Tab);
    }

    // Runs open(), which brings up a modal dialog and returns once it has
    // closed; answer() acts in the dialog while it is up. A dialog that
    // is still up after ten seconds is rejected.
    template <typename Dialog>
    bool whileModal(const std::function<void()> &open, const std::function<void(Dialog *)> &answer)
    {
        bool answered = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            answered = true;
            poll.stop();
            answer(dialog);
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        poll.start();
        watchdog.start(10000);
        open();
        poll.stop();
        return answered;
    }
    // Runs open() with the dialogs of the settings answered through their
    // hook instead of a modal loop: no modal widget is up while answer()
    // acts, as when the window's own dialog is the only thing that knows
    // it is open.
    template <typename Dialog>
    bool throughHook(const std::function<void()> &open, const std::function<void(Dialog *)> &answer)
    {
        bool answered = false;
        const ModalDialogRunner previous = setModalDialogRunner([&](QDialog &d) {
            auto *dialog = qobject_cast<Dialog *>(&d);
            if (!dialog || answered)
                return int(QDialog::Rejected);
            answered = true;
            answer(dialog);
            return d.result() == QDialog::Rejected ? int(QDialog::Rejected) : int(QDialog::Accepted);
        });
        open();
        setModalDialogRunner(previous);
        return answered;
    }
    // The user tree's context menu on an item, and the entry clicked in it.
    // A menu or a dialog still up after ten seconds is closed.
    bool contextMenuEntry(QTreeWidgetItem *item, const QString &entry)
    {
        SettingsTreeWidget *tree = window->userTree();
        const QPoint at = showItem(tree, item);
        bool clicked = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || clicked)
                return;
            for (QAction *action : menu->actions()) {
                if (action->text() == entry) {
                    clicked = true;
                    poll.stop();
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                    return;
                }
            }
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        poll.start();
        watchdog.start(10000);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &event);
        poll.stop();
        return clicked;
    }
    // The name typed, the dialog accepted with its OK button (or, without a
    // modal loop, marked accepted).
    static void acceptWithName(EditSettingsDlg *dialog, const QString &name, bool modal = true)
    {
        dialog->nameEdit->setFocus();
        dialog->nameEdit->selectAll();
        QTest::keyClicks(dialog->nameEdit, name);
        if (!modal) {
            dialog->setResult(QDialog::Accepted);
            return;
        }
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("OK")) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        dialog->accept();
    }

    // The category chosen in the setting editor: none, an existing one,
    // or a new one typed.
    static void chooseCategory(EditSettingsDlg *dialog, const std::string &category)
    {
        if (category.empty()) {
            QTest::mouseClick(dialog->noneCategoryButton, Qt::LeftButton);
            return;
        }
        const QString text = QString::fromStdString(category);
        const int index = dialog->categoryCombo->findText(text);
        if (index >= 0) {
            QTest::mouseClick(dialog->existingCategoryButton, Qt::LeftButton);
            dialog->categoryCombo->setCurrentIndex(index);
            return;
        }
        QTest::mouseClick(dialog->newCategoryButton, Qt::LeftButton);
        dialog->newCategoryEdit->setFocus();
        dialog->newCategoryEdit->selectAll();
        QTest::keyClicks(dialog->newCategoryEdit, text);
    }

    // The value a click at x gives the slider: where the pointer is along
    // the groove, between the handle's centre at either end.
    static int sliderValueAt(CustomSlider *slider, int x)
    {
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.subControls = QStyle::SC_None;
        option.activeSubControls = QStyle::SC_None;
        option.orientation = slider->orientation();
        option.maximum = slider->maximum();
        option.minimum = slider->minimum();
        option.tickPosition = slider->tickPosition();
        option.tickInterval = slider->tickInterval();
        option.upsideDown = slider->invertedAppearance() != (option.direction == Qt::RightToLeft);
        option.direction = Qt::LeftToRight;
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.singleStep = slider->singleStep();
        option.pageStep = slider->pageStep();
        if (slider->orientation() == Qt::Horizontal)
            option.state |= QStyle::State_Horizontal;
        QStyle *style = slider->style();
        const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
        const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        const int from = groove.left() + handle.width() / 2;
        const int to = groove.right() - handle.width() / 2;
        return QStyle::sliderValueFromPosition(slider->minimum(), slider->maximum(), x - from, to - from,
                                               option.upsideDown);
    }

    // A drag of the crop rectangle in the preview, as the user's mouse
    // reaches it: pressed inside (a move) or on its bottom right corner (a
    // resize) of the crop the photo has (fractions of its picture), moved
    // by the offset in output pixels, released.
    bool dragCrop(const QRectF &from, bool corner, const QPointF &offset)
    {
        InPreviewCropRectangle *item = window->cropRectangle();
        Preview *scene = window->scene();
        if (!item || !scene)
            return false;
        const QRectF r = scene->sceneRect();
        const QPointF press = corner ? QPointF(from.right() * r.width() + 8, from.bottom() * r.height() + 8)
                                     : QPointF(from.center().x() * r.width() + 8, from.center().y() * r.height() + 8);
        const auto send = [&](QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons) {
            QGraphicsSceneMouseEvent event(type);
            event.setPos(at);
            event.setScenePos(at);
            event.setButton(Qt::LeftButton);
            event.setButtons(buttons);
            event.setButtonDownPos(Qt::LeftButton, press);
            event.setButtonDownScenePos(Qt::LeftButton, press);
            event.setAccepted(true);
            scene->sendEvent(item, &event);
        };
        send(QEvent::GraphicsSceneMousePress, press, Qt::LeftButton);
        if (!item->isDragging())
            return false;
        send(QEvent::GraphicsSceneMouseMove, press + offset / 2, Qt::LeftButton);
        send(QEvent::GraphicsSceneMouseMove, press + offset, Qt::LeftButton);
        send(QEvent::GraphicsSceneMouseRelease, press + offset, Qt::NoButton);
        return true;
    }

    ManualClock clock{1000000};
    FileValues factory;
    FileValues files[kLoadable];
    // The category each file names: a setting's in its tree (until it is
    // moved), a preset's in the Document Size box's menu.
    std::string categories[kLoadable];

    // Files the window cannot read: a text file named .jpg, an RGBA TIFF,
    // or a file gone before the window reads it (made here, and removed by
    // goneOnceAdded once it is added).
    QTemporaryDir unreadableFolder;
    QList<int> openFiles;
    int unreadableFiles = 0;
    QString unreadableFile(int kind)
    {
        const char *const names[] = {"notaphoto%1.jpg", "rgba%1.tif", "gone%1.jpg"};
        const QString path =
            unreadableFolder.path() + QLatin1Char('/') + QString::fromLatin1(names[kind]).arg(++unreadableFiles);
        if (kind == 1) {
            fixtures::TiffRecipe rgba;
            rgba.samples = 4;
            EXPECT_TRUE(fixtures::writeTiff(path, rgba));
        } else {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("Shopping list: bread, film.\n") > 0);
        }
        return path;
    }
    static bool goneOnceAdded(const QString &path)
    {
        return !QFileInfo(path).fileName().startsWith(QLatin1String("gone")) || QFile::remove(path);
    }
    // The messages the window shows, each answered as it opens (its own
    // event loop turns once, as when the user presses Return at once): a
    // question of Yes or No with questionAnswer when that is set, else
    // with its default.
    //
    // When duringNextMessage is set, the next message opens as the window
    // shows it, a modal box with its own event loop, in which
    // duringNextMessage runs once (another start hands over photos while
    // the user reads it); the box then closes with its default answer.
    QStringList messages;
    int questionAnswer = 0;
    std::function<void()> duringNextMessage;
    UserMessagePresenter previousPresenter = setUserMessagePresenter([this](const UserMessage &message) {
        messages << message.text;
        if (duringNextMessage) {
            const std::function<void()> during = std::move(duringNextMessage);
            duringNextMessage = nullptr;
            QMessageBox box(message.icon, message.title, message.text, message.buttons, message.parent);
            QTimer::singleShot(0, &box, [&] {
                during();
                box.done(message.defaultAnswer());
            });
            return box.exec();
        }
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        if (questionAnswer && message.buttons.testFlag(QMessageBox::Yes) && message.buttons.testFlag(QMessageBox::No))
            return questionAnswer;
        return message.defaultAnswer();
    });
    ~BatchSequencesTest() override { setUserMessagePresenter(previousPresenter); }
    // The one question before a file that holds another setting or preset
    // is replaced names what that file holds: the name, and for a setting
    // in a category that category too, never only the name typed.
    void expectQuestionNames(const QString &replaced, const std::string &category) const
    {
        if (replaced.isEmpty() || messages.size() != 1)
            return;
        EXPECT_TRUE(messages.at(0).contains(QLatin1Char('\'') + replaced + QLatin1Char('\'')))
            << "the question does not name '" << replaced.toStdString() << "': " << messages.at(0).toStdString();
        if (!category.empty()) {
            EXPECT_TRUE(messages.at(0).contains(QStringLiteral("category '%1'").arg(QString::fromStdString(category))))
                << "the question does not name the category '" << category << "': " << messages.at(0).toStdString();
        }
    }
};

// The crop a drag leaves (fractions of the picture), worked out from where
// it pressed and how far it moved over the picture as the preview spans it
// (picture: the preview's units across the whole picture): a move keeps the size and stops at the
// picture's edges; a drag of the bottom right corner puts that corner on
// the diagonal through the opposite corner, at the foot of the pointer's
// place (the pointer taken as held inside the picture and a tenth of the
// picture beyond the opposite corner: a crop keeps at least that), so
// that the crop keeps its proportions. A drag that moves the
// crop by less than the preview notices (a thousandth of the picture)
// changes nothing.
bool dragResult(const QRectF &from, bool corner, const QPointF &offset, const QSizeF &picture, QRectF &result)
{
    const double dx = offset.x() / picture.width();
    const double dy = offset.y() / picture.height();
    if (!corner) {
        const double left = std::min(std::max(from.left() + dx, 0.0), 1.0 - from.width());
        const double top = std::min(std::max(from.top() + dy, 0.0), 1.0 - from.height());
        result = QRectF(left, top, from.width(), from.height());
    } else {
        const QPointF pressed = from.bottomRight();
        const QPointF towards = from.topLeft() - pressed;
        const double length = std::hypot(towards.x(), towards.y());
        const QPointF unit = towards / length;
        const auto held = [](double v, double least) { return std::min(std::max(v, least), 1.0); };
        const QPointF placed(held(pressed.x() + dx, from.left() + 0.1), held(pressed.y() + dy, from.top() + 0.1));
        const double t = (placed.x() - pressed.x()) * unit.x() + (placed.y() - pressed.y()) * unit.y();
        const QPointF c = pressed + unit * t;
        result = QRectF(from.topLeft(), c);
    }
    const auto squared = [](double ax, double ay, double bx, double by) {
        const float x = float(ax - bx);
        const float y = float(ay - by);
        return x * x + y * y;
    };
    return squared(result.left(), result.top(), from.left(), from.top()) > 1e-6f ||
           squared(result.right(), result.bottom(), from.right(), from.bottom()) > 1e-6f;
}

} // namespace

void BatchSequencesTest::runSequences(unsigned firstSeed, int sequences, bool verbose, bool all)
{
    // A panorama, one side more than twice the other, among photos of
    // other aspects; two more come later, one of them square.
    const QList<QSize> firstPhotos{{320, 200}, {250, 200}, {200, 300}, {700, 250}};
    const QList<QSize> laterPhotos{{400, 300}, {150, 150}};
    int failedSequences = 0;
    const auto failures = [] {
        return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    };

    for (int sequence = 0; sequence < sequences; ++sequence) {
        const unsigned seed = firstSeed + unsigned(sequence);
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
        std::ostringstream log;
        const int failuresBefore = failures();
        const auto failed = [&] { return failures() > failuresBefore; };

        writeUserFiles();
        if (failed())
            return;
        host.images.clear();
        host.current = -1;
        host.nextId = 0;
        Model model;
        // Now and then the window opens showing no photo: none was given,
        // or only files it cannot read. The photos then come from a second
        // start while a message is open (below). What these sequences do
        // is told by their seed alone: the others draw as they always did.
        const EmptyStart emptyStart = seed % 10 == 3 ? EmptyStart::NoneGiven
                                      : seed % 10 == 7 ? EmptyStart::NoneReadable
                                                       : EmptyStart::No;
        QStringList unreadableAtStart;
        QList<int> unreadableIds;
        if (emptyStart == EmptyStart::No) {
            for (const QSize &size : firstPhotos) {
                const int id = host.add(size.width(), size.height());
                model.photos.insert(id, newPhoto(size, factory, "opened"));
                model.order << id;
            }
        } else if (emptyStart == EmptyStart::NoneReadable) {
            for (int i = 0; i < 1 + int(seed / 10) % 2; ++i) {
                unreadableAtStart << unreadableFile(int(seed / 20 + unsigned(i)) % 3);
                unreadableIds << host.addFile(unreadableAtStart.last());
                EXPECT_TRUE(goneOnceAdded(unreadableAtStart.last()));
            }
        }
        for (int i = 0; i < kLoadable; ++i) {
            if (loadable[i].where == SettingFile::UserTree) {
                model.userSettings.insert(QString::fromStdString(loadable[i].name), categories[i]);
                model.savedSettings.insert(QString::fromStdString(loadable[i].name), files[i]);
            } else if (loadable[i].folder == SettingFile::UserPresets)
                model.userPresets.insert(QString::fromStdString(loadable[i].named()), files[i]);
        }
        // At start every photo given is selected, and the first is shown.
        model.selected = model.order;
        model.shown = model.order.value(0, -1);
        model.lastSwitch = clock.now;
        // A second start hands over the first photos while a message is
        // open in a window that shows none: the host adds them (showing
        // none), and the window lists them behind the message. What the
        // window shows meanwhile is kept for the checks.
        QList<int> handedOver;
        QList<int> stripWhileOpen;
        int shownWhileOpen = -2;
        bool okWhileOpen = true;
        bool saveWhileOpen = true;
        bool modalWhileOpen = false;
        const auto handOverFirstPhotos = [&] {
            const int current = host.current;
            for (const QSize &size : firstPhotos)
                handedOver << host.add(size.width(), size.height());
            host.current = current;
            emit host.FilesAdded(handedOver);
            modalWhileOpen = QApplication::activeModalWidget() != nullptr;
            for (int row = 0; window && row < window->list()->count(); ++row)
                stripWhileOpen << window->list()->imageIdAt(row);
            shownWhileOpen = host.currentImageID();
            okWhileOpen = window && window->okButton()->isEnabled();
            saveWhileOpen = window && window->saveButton()->isEnabled();
        };
        messages.clear();
        if (emptyStart == EmptyStart::NoneReadable)
            duringNextMessage = handOverFirstPhotos;
        SequenceWindow *w = openWindow();
        duringNextMessage = nullptr;
        ASSERT_TRUE(w);
        clock.now += 10000;
        int added = 0;
        int saved = 0;
        int moved = 0;
        int renamedPresets = 0;
        int renamedSettings = 0;

        // Names and marks other than the model's, by what shows them (the
        // title, the box, a photo's set). Each fails the test where it
        // starts, and ends no sequence: the model's names feed none of its
        // values, so a run names every such fault where it first shows.
        std::map<std::string, std::string> standingNameFaults;
        int nameFailures = 0;

        // Everything the user can see or the render takes, against the
        // model.
        const auto check = [&](const std::string &when) {
            std::map<std::string, std::string> nameFaults;
            const auto nameFault = [&](const std::string &where, const std::string &what) {
                nameFaults.emplace(where, what);
            };
            SCOPED_TRACE("seed " + std::to_string(seed) + " (AMPLIRO_BATCH_SEED=" + std::to_string(seed) +
                         " replays it), " + when + ": " + log.str());
            EXPECT_EQ(host.currentImageID(), model.shown) << "the photo shown";
            QList<int> rows;
            for (int row = 0; row < w->list()->count(); ++row)
                rows << w->list()->imageIdAt(row);
            EXPECT_EQ(rows, model.order) << "the strip lists" << idsText(rows) << ", expected" << idsText(model.order);
            EXPECT_EQ(sorted(w->list()->selectedFileIndices()), sorted(model.selected))
                << "the strip's selection is" << idsText(sorted(w->list()->selectedFileIndices())) << ", expected"
                << idsText(sorted(model.selected));
            EXPECT_EQ(sorted(host.imageIDs()), sorted(model.photos.keys())) << "the photos held";
            // OK renders the photos of the strip, and Save saves the photo
            // shown: both are greyed out exactly while no photo is shown.
            const bool photoShown = model.photos.contains(model.shown);
            EXPECT_EQ(w->okButton()->isEnabled(), photoShown)
                << "OK " << (photoShown ? "greyed out with photo " + std::to_string(model.shown) + " shown"
                                        : "not greyed out, though no photo is shown");
            EXPECT_EQ(w->saveButton()->isEnabled(), photoShown)
                << "Save " << (photoShown ? "greyed out with photo " + std::to_string(model.shown) + " shown"
                                          : "not greyed out, though no photo is shown");
            // The photos whose cut the window took with the other rounding
            // of an output side on the edge: the model follows it.
            QMap<int, QRectF> otherRounding;
            for (auto it = model.photos.cbegin(); it != model.photos.cend(); ++it) {
                const int id = it.key();
                if (!host.images.contains(id))
                    continue;
                const Photo &p = it.value();
                const Effect e = effectOf(id);
                const FilterParameters stored = host.parameters(id);
                std::ostringstream which;
                which << "photo " << id << " (" << p.own.width() << "x" << p.own.height()
                      << (id == host.currentImageID() ? ", shown" : "") << ")";
                std::ostringstream expected;
                expected << "expected " << p;
                EXPECT_TRUE(std::abs(e.out.width() - p.size.width()) <= 1.0 &&
                            std::abs(e.out.height() - p.size.height()) <= 1.0)
                    << which.str() << " is " << e << "; " << expected.str();
                EXPECT_EQ(modeName(e.mode), modeName(p.mode)) << which.str() << " is " << e << "; " << expected.str();
                // The crop, taken in Crop & Resize and kept in the other
                // modes by the same rule.
                const Rect crop = storedCropOf(id);
                const auto near = [&](const QRectF &cut) {
                    return std::abs(crop.left - cut.left()) <= 1.0 && std::abs(crop.top - cut.top()) <= 1.0 &&
                           std::abs(crop.right - cut.right()) <= 1.0 && std::abs(crop.bottom - cut.bottom()) <= 1.0;
                };
                if (!near(p.crop) && !p.otherCrop.isEmpty() && near(p.otherCrop))
                    otherRounding.insert(id, p.otherCrop);
                else
                    EXPECT_TRUE(near(p.crop)) << which.str() << " has crop " << rectText(crop) << "; " << expected.str();
                EXPECT_NEAR(stored.doubleValue(K::ResizedResolution), p.resolution, 1e-3)
                    << which.str() << "'s resolution; " << expected.str();
                EXPECT_EQ(unitName(stored.intValue(K::ResizeUnit)), unitName(p.unit))
                    << which.str() << "'s unit; " << expected.str();
                EXPECT_EQ(stored.boolValue(K::AutoRotate), p.autoRotate)
                    << which.str() << "'s Auto Rotate; " << expected.str();
                EXPECT_EQ(stored.intValue(K::SharpenAmount), p.sharpen)
                    << which.str() << "'s Sharpen Edges; " << expected.str();
                EXPECT_EQ(stored.intValue(K::GrainAmount), p.grain)
                    << which.str() << "'s Add Grain; " << expected.str();
                // Every edge of its cut lies on the picture, as a setting
                // saved from it must hold it to be read again.
                for (const int key : {int(K::CropLeft), int(K::CropTop), int(K::CropRight), int(K::CropBottom)}) {
                    const double edge = stored.doubleValue(key);
                    EXPECT_TRUE(edge >= 0.0 && edge <= 1.0)
                        << which.str() << " holds the cut's edge " << QString::number(edge, 'g', 17).toStdString()
                        << " (key " << key << "), outside 0 to 1";
                }
            }
            for (auto it = otherRounding.cbegin(); it != otherRounding.cend(); ++it) {
                model.photos[it.key()].crop = it.value();
                model.photos[it.key()].otherCrop = QRectF();
            }
            // The size fields show the shown photo.
            if (model.photos.contains(model.shown)) {
                const Photo &s = model.photos[model.shown];
                AmpliroSizeModel &sizes = w->sizeView()->sizeModel();
                EXPECT_TRUE(std::abs(sizes.widthPixels() - s.size.width()) <= 1.0 &&
                            std::abs(sizes.heightPixels() - s.size.height()) <= 1.0)
                    << "the size fields show " << sizes.widthPixels() << " x " << sizes.heightPixels()
                    << " pixels, expected photo " << model.shown << " at " << s;
                EXPECT_EQ(unitName(unitBox()->currentIndex()), unitName(s.unit)) << "the unit the fields show";
                EXPECT_NEAR(sizes.resolutionPpi(), s.resolution, 0.05) << "the resolution the fields show";
                // Their texts, as the model's arithmetic has them (where
                // a side is not on the edge between two texts).
                for (const bool width : {true, false}) {
                    const double pixels = width ? s.size.width() : s.size.height();
                    const int ownSide = width ? s.own.width() : s.own.height();
                    if (steadySide(pixels, ownSide, s.unit, s.resolution)) {
                        EXPECT_EQ(sizeField(width)->text().toStdString(),
                                  sideText(pixels, ownSide, s.unit, s.resolution).toStdString())
                            << "the " << (width ? "width" : "height") << " field, for photo " << model.shown << " at "
                            << s;
                    }
                }

                // The title and the Document Size box name what the shown
                // photo holds.
                const std::string title = w->windowTitle().toStdString();
                const std::string box = w->sizePresetBox()->comboBox()->currentText().toStdString();
                const std::string titleStart = "Halcyra Software Ampliro 3 | Ampliro | ";
                const std::string titleMark = " (modified)";
                const bool titleMarked = endsWith(title, titleMark);
                const bool boxMarked = endsWith(box, "*");
                const std::string expectedTitle = titleStart + labelText(s.category, s.name);
                const std::string shownId = std::to_string(model.shown);
                if (title.substr(0, title.size() - (titleMarked ? titleMark.size() : 0)) != expectedTitle ||
                    !markMatches(s.mark, titleMarked))
                    nameFault("title " + shownId, "the title is '" + title + "', expected '" + expectedTitle + "'" +
                                                      markText(s.mark) + " for photo " + shownId);
                if (box.substr(0, box.size() - (boxMarked ? 1 : 0)) != s.name || !markMatches(s.mark, boxMarked))
                    nameFault("box " + shownId,
                              "the Document Size box says '" + box + "', expected '" + s.name + "'" +
                                  (s.mark == Tri::Yes ? " with *" : s.mark == Tri::Either ? " with * or not" : "") +
                                  " for photo " + shownId);
                else if (titleMarked != boxMarked)
                    nameFault("box " + shownId, "the title ('" + title + "') and the Document Size box ('" + box +
                                                    "') differ on the mark of photo " + shownId);

                // The controls greyed out for the shown photo: swap in
                // "Resize", the sliders unless it is enlarged, Next and
                // Previous at the strip's ends.
                EXPECT_EQ(sizeButton("swapButton")->isEnabled(), s.mode != Resize)
                    << "swap " << (s.mode != Resize ? "greyed out" : "not greyed out") << " for photo "
                    << model.shown << " in " << modeName(s.mode);
                const Tri on = enlarged(s);
                for (const int key : {int(K::SharpenAmount), int(K::GrainAmount)}) {
                    if (on != Tri::Either) {
                        EXPECT_EQ(sliderOf(key)->isEnabled(), on == Tri::Yes)
                            << (key == K::SharpenAmount ? "Sharpen Edges" : "Add Grain")
                            << (on == Tri::Yes ? " greyed out, though" : " not greyed out, though not")
                            << " enlarged: photo " << model.shown << " " << s;
                    }
                }
                const int row = model.order.indexOf(model.shown);
                EXPECT_EQ(w->previousButton()->isEnabled(), row > 0)
                    << "Previous, photo " << model.shown << " at row " << row;
                EXPECT_EQ(w->nextButton()->isEnabled(), row + 1 < model.order.size())
                    << "Next, photo " << model.shown << " at row " << row << " of " << model.order.size();
                // Manage Presets renames and deletes only the user's preset
                // that the photo holds, while its file holds it: greyed out
                // for a setting (a setting of the user's of the same name
                // too), a shipped preset, "Original Size", and a preset
                // deleted, renamed or replaced since the photo took it. (A
                // preset the photo holds may be greyed out too while a size
                // typed for it changed it.)
                const bool namesAPreset = s.userPreset && s.category.empty() &&
                                          model.userPresets.contains(QString::fromStdString(s.name));
                if (!namesAPreset) {
                    for (QAction *entry : w->sizePresetBox()->managementMenu()->actions()) {
                        if (entry->text() == QStringLiteral("Rename") || entry->text() == QStringLiteral("Delete")) {
                            EXPECT_FALSE(entry->isEnabled())
                                << entry->text().toStdString() << " is not greyed out for photo " << model.shown
                                << ", which holds no preset of the user's: " << s;
                        }
                    }
                }
            }
            // A photo that holds a preset of the user's refers to the file
            // that holds that preset now (renamed, under its new name).
            for (auto it = model.photos.cbegin(); it != model.photos.cend(); ++it) {
                const Photo &p = it.value();
                if (!host.images.contains(it.key()) || !p.userPreset || !p.category.empty() ||
                    !model.userPresets.contains(QString::fromStdString(p.name)))
                    continue;
                PresetReference reference;
                reference.SetFromText(QStringLiteral("Size-Presets"),
                                      host.parameters(it.key()).value(K::DocumentSize).toString());
                const QString expected =
                    presetFolder() + QLatin1Char('/') + fileBase(std::string(), p.name) + QStringLiteral(".f1s");
                if (QFileInfo(reference.FilePath()).absoluteFilePath() != QFileInfo(expected).absoluteFilePath())
                    nameFault("preset " + std::to_string(it.key()),
                              "photo " + std::to_string(it.key()) + " holds the preset '" + p.name +
                                  "' and refers to the file " + reference.FilePath().toStdString() + " (" +
                                  host.parameters(it.key()).value(K::DocumentSize).toString().toStdString() +
                                  "), not " + expected.toStdString());
            }
            // The User Settings tree lists the user's settings, each in its
            // category, and the Document Size list the user's presets.
            std::multimap<std::string, std::string> listed;
            for (int i = 0; i < w->userTree()->topLevelItemCount(); ++i) {
                const QTreeWidgetItem *top = w->userTree()->topLevelItem(i);
                if (top->childCount() == 0)
                    listed.emplace(top->text(0).toStdString(), std::string());
                for (int c = 0; c < top->childCount(); ++c)
                    listed.emplace(top->child(c)->text(0).toStdString(), top->text(0).toStdString());
            }
            std::multimap<std::string, std::string> settingsHeld;
            for (auto it = model.userSettings.cbegin(); it != model.userSettings.cend(); ++it)
                settingsHeld.emplace(it.key().toStdString(), it.value());
            const auto settingsText = [](const std::multimap<std::string, std::string> &settings) {
                std::string text;
                for (const auto &setting : settings)
                    text += " '" + labelText(setting.second, setting.first) + "'";
                return text;
            };
            EXPECT_EQ(settingsText(listed), settingsText(settingsHeld)) << "the User Settings tree";
            QStringList presetsListed;
            for (const QAction *entry : w->sizePresetBox()->presetsMenu()->actions())
                if (entry->data().toString().startsWith(QLatin1String("User: ")))
                    presetsListed << entry->text();
            presetsListed.sort();
            EXPECT_EQ(presetsListed.join(QLatin1Char('|')).toStdString(),
                      QStringList(model.userPresets.keys()).join(QLatin1Char('|')).toStdString())
                << "the user's presets in the Document Size list";
            // The name, the category and the mark each photo holds in its
            // set, which the title shows once it is shown.
            for (auto it = model.photos.cbegin(); it != model.photos.cend(); ++it) {
                if (!host.images.contains(it.key()))
                    continue;
                const Photo &p = it.value();
                const FilterParameters stored = host.parameters(it.key());
                const std::string held = labelText(stored.value(K::SettingCategory).toString().toStdString(),
                                                   stored.value(K::SettingName).toString().toStdString());
                const bool heldMark = stored.value(K::SettingModified).toBool();
                const std::string id = std::to_string(it.key());
                if (held != labelText(p.category, p.name) || !markMatches(p.mark, heldMark))
                    nameFault("held " + id, "photo " + id + " holds '" + held + "'" + (heldMark ? " (modified)" : "") +
                                                ", expected '" + labelText(p.category, p.name) + "'" +
                                                markText(p.mark));
            }
            for (const auto &fault : nameFaults) {
                if (standingNameFaults.count(fault.first) == 0) {
                    ADD_FAILURE() << fault.second;
                    ++nameFailures;
                }
            }
            standingNameFaults = nameFaults;
        };
        if (emptyStart == EmptyStart::NoneGiven) {
            check("at start, no photo given");
            // A start, or Ctrl+O, adds files the window cannot read; while
            // the message of the first is open, a second start hands over
            // the photos.
            const bool byStart = (seed / 10) % 2 == 0;
            QList<int> ids;
            for (int i = 0; i < 1 + int(seed / 20) % 2; ++i) {
                unreadableAtStart << unreadableFile(int(seed / 40 + unsigned(i)) % 3);
                ids << host.addFile(unreadableAtStart.last());
                unreadableIds << ids.last();
                EXPECT_TRUE(goneOnceAdded(unreadableAtStart.last()));
            }
            log << "no photo given; " << (byStart ? "a start adds" : "Ctrl+O adds");
            for (const QString &path : unreadableAtStart)
                log << " " << QFileInfo(path).fileName().toStdString();
            messages.clear();
            duringNextMessage = handOverFirstPhotos;
            giveFiles(ids, byStart);
            duringNextMessage = nullptr;
        }
        if (emptyStart != EmptyStart::No) {
            if (emptyStart == EmptyStart::NoneReadable) {
                log << "the window opens on";
                for (const QString &path : unreadableAtStart)
                    log << " " << QFileInfo(path).fileName().toStdString();
                log << ", none of which it can read";
            }
            log << "; while the first one's message is open, a second start hands over photos" << idsText(handedOver)
                << "; ";
            SCOPED_TRACE("seed " + std::to_string(seed) + " (AMPLIRO_BATCH_SEED=" + std::to_string(seed) +
                         " replays it): " + log.str());
            // Each file it cannot read is named once; the photos wait in
            // the strip behind the message, none of them shown, and OK and
            // Save are greyed out, as in a window without photos.
            for (const QString &path : unreadableAtStart)
                EXPECT_EQ(messages.filter(QStringLiteral("Unable to load '%1': ").arg(path)).size(), 1)
                    << path.toStdString() << " in the messages: " << messages.join(" | ").toStdString();
            EXPECT_EQ(messages.size(), unreadableAtStart.size()) << messages.join(" | ").toStdString();
            EXPECT_EQ(handedOver.size(), firstPhotos.size()) << "no photo was handed over during a message";
            EXPECT_TRUE(modalWhileOpen) << "the message was not open as the photos came";
            // (The files not read yet are still listed.)
            EXPECT_EQ(stripWhileOpen, unreadableIds.mid(1) + handedOver)
                << "the strip behind the message lists" << idsText(stripWhileOpen);
            EXPECT_FALSE(handedOver.contains(shownWhileOpen)) << "photo " << shownWhileOpen << " shown behind the message";
            EXPECT_FALSE(okWhileOpen) << "OK is not greyed out, though no photo is shown";
            EXPECT_FALSE(saveWhileOpen) << "Save is not greyed out, though no photo is shown";
            // Once the message is closed the first of them is shown; all
            // are selected, at their own size with the setting in use.
            for (int i = 0; i < handedOver.size(); ++i) {
                model.photos.insert(handedOver.at(i), newPhoto(firstPhotos.value(i), factory, "handed over"));
                model.order << handedOver.at(i);
            }
            model.selected = model.order;
            model.shown = model.order.value(0, -1);
            // Shown as the message closed: as the window opened, or now.
            if (emptyStart == EmptyStart::NoneGiven)
                model.lastSwitch = clock.now;
            if (model.order.isEmpty()) {
                ADD_FAILURE() << "sequence with seed " << seed << " has no photos: " << log.str();
                return;
            }
        }
        check("at start");

        // Any other failure ends the sequence, whose model then went astray.
        const auto failedOtherwise = [&] { return failures() - nameFailures > failuresBefore; };
        enum Action
        {
            CtrlClick,
            Click,
            Next,
            Previous,
            SelectAll,
            LoadSetting,
            Unit,
            Type,
            Slider,
            Mode,
            Resolution,
            Swap,
            SizeReset,
            ResetAll,
            Undo,
            Redo,
            Save,
            SavePreset,
            Delete,
            Move,
            Copy,
            Paste,
            DrawCrop,
            Remove,
            Add,
            Unreadable,
            Thumbnail,
            RenamePreset,
            DeletePreset,
            Spoil,
            RenameSetting,
            // Short plans of the actions above, which random actions seldom
            // string together (below).
            LoadNamingOneItLeaves,
            SaveForPhotoNoLongerShown,
            LoadWhatWasSaved,
            CropThenMode,
            PresetNoLongerNamed,
            CopyRenamePaste,
            SaveOnto,
            RenameOnto
        };
        static const std::pair<Action, int> weights[] = {
            {CtrlClick, 3},    {Click, 2},        {Next, 1},       {Previous, 1},     {SelectAll, 1},
            {LoadSetting, 5},  {Unit, 2},         {Type, 5},       {Slider, 2},       {Mode, 2},
            {Resolution, 2},   {Swap, 1},         {SizeReset, 1},  {ResetAll, 1},     {Undo, 2},
            {Redo, 1},         {Save, 1},         {SavePreset, 1}, {Delete, 1},       {Move, 1},
            {Copy, 1},         {Paste, 1},        {DrawCrop, 1},   {Remove, 1},       {Add, 1},
            {Unreadable, 1},   {Thumbnail, 1},    {RenamePreset, 1}, {DeletePreset, 1}, {Spoil, 1},
            {RenameSetting, 1},
            {LoadNamingOneItLeaves, 1},           {SaveForPhotoNoLongerShown, 1},     {LoadWhatWasSaved, 1},
            {CropThenMode, 1}, {PresetNoLongerNamed, 1}, {CopyRenamePaste, 1}, {SaveOnto, 1}, {RenameOnto, 1}};
        // Plans whose faults random actions seldom reach: every sequence
        // runs one of them, in turn, from a step drawn for it (besides
        // those the weights draw).
        static const Action scheduled[] = {CropThenMode, PresetNoLongerNamed, CopyRenamePaste, SaveOnto, RenameOnto};
        const Action scheduledPlan = scheduled[seed % (sizeof(scheduled) / sizeof(scheduled[0]))];
        const int scheduledStep = 2 + pick(kActions / 2);
        bool scheduledRan = false;
        // An action of a plan, with what it is asked to take: a photo to
        // click, a file to load (one of the first ones, or one saved, by
        // name), for a save the photo shown while its dialog is open; a
        // mode to click, a large corner to draw (option); the name and
        // category to save or rename as, and whether the question to
        // replace what that file holds is answered No.
        struct Planned
        {
            Planned(Action action = Thumbnail, int photo = -1, int file = -1, const QString &saved = QString(),
                    int shownMeanwhile = -1)
                : action(action), photo(photo), file(file), saved(saved), shownMeanwhile(shownMeanwhile)
            {
            }
            Action action;
            int photo;
            int file;
            QString saved;
            int shownMeanwhile;
            int option = -1;
            QString to;
            std::string toCategory;
            bool refuse = false;
        };
        const auto withOption = [](Action action, int option) {
            Planned p(action);
            p.option = option;
            return p;
        };
        // An action that saves or renames as that name and category (a
        // rename of the setting named in saved, or of the shown photo's
        // preset).
        const auto named = [](Action action, const QString &to, const std::string &category, bool refuse,
                              const QString &setting = QString()) {
            Planned p(action, -1, -1, setting);
            p.to = to;
            p.toCategory = category;
            p.refuse = refuse;
            return p;
        };
        std::deque<Planned> plan;
        const auto anotherPhoto = [&] {
            QList<int> others = model.order;
            others.removeAll(model.shown);
            return others.at(pick(others.size()));
        };
        // One of the user's presets or settings as the model has them now
        // (none: empty).
        const auto aUserPreset = [&](const QString &besides) {
            QStringList names = model.userPresets.keys();
            names.removeAll(besides);
            return names.isEmpty() ? QString() : names.at(pick(names.size()));
        };
        const auto aUserSetting = [&] {
            const QStringList names = model.userSettings.keys();
            return names.isEmpty() ? QString() : names.at(pick(names.size()));
        };
        // A load of the user's preset or setting of that name, a file
        // written at start or one saved since.
        const auto loading = [&](const QString &name, bool preset) {
            for (int k = 0; k < kLoadable; ++k)
                if ((preset ? loadable[k].folder == SettingFile::UserPresets
                            : loadable[k].where == SettingFile::UserTree) &&
                    loadable[k].named() == name.toStdString())
                    return Planned(LoadSetting, -1, k);
            return Planned(LoadSetting, -1, -1, name);
        };
        // A name (and category) whose file is one of the shared ones,
        // spelled otherwise than what it holds now, and not the file of the
        // setting or preset to be renamed: false when there is none (the
        // file spoilt).
        const auto sharedSpelling = [&](bool preset, const QString &renamed, QString &to, std::string &category) {
            const std::string renamedCategory = preset ? std::string() : model.userSettings.value(renamed);
            std::vector<int> candidates;
            for (int i = 0; i < int(sizeof(sharedFiles) / sizeof(sharedFiles[0])); ++i) {
                const SharedFile &f = sharedFiles[i];
                const QString base = fileBase(f.category[0], f.name[0]);
                const QString path = (preset ? presetFolder() : filterFolder()) + QLatin1Char('/') + base +
                                     QStringLiteral(".f1s");
                if (f.preset == preset && !model.spoilt.contains(path) &&
                    (renamed.isEmpty() || fileBase(renamedCategory, renamed.toStdString()) != base))
                    candidates.push_back(i);
            }
            if (candidates.empty())
                return false;
            const SharedFile &f = sharedFiles[candidates.at(std::size_t(pick(int(candidates.size()))))];
            const QString base = fileBase(f.category[0], f.name[0]);
            const QString holder = preset ? model.presetStoredAs(base) : model.settingStoredAs(base);
            int spelling = pick(2);
            for (int i = 0; i < 2; ++i)
                if (holder.toStdString() == f.name[i] &&
                    (preset || model.userSettings.value(holder) == f.category[i]))
                    spelling = 1 - i;
            to = QString::fromStdString(f.name[spelling]);
            category = f.category[spelling];
            return true;
        };
        // The other spelling of a shared file that one of its spellings is
        // stored in: false when the name shares its file with none.
        const auto otherSpelling = [](bool preset, const QString &name, const std::string &category, QString &to,
                                      std::string &toCategory) {
            for (const SharedFile &f : sharedFiles)
                for (int i = 0; i < 2; ++i)
                    if (f.preset == preset && f.name[i] == name.toStdString() && f.category[i] == category) {
                        to = QString::fromStdString(f.name[1 - i]);
                        toCategory = f.category[1 - i];
                        return true;
                    }
            return false;
        };
        const auto planFor = [&](Action scenario) {
            const int shown = model.shown;
            const int other = anotherPhoto();
            const bool preset = pick(2) == 0;
            const Action save = preset ? SavePreset : Save;
            switch (scenario) {
            case LoadNamingOneItLeaves: {
                // The photo shown alone takes a file, is saved (and so named
                // otherwise), and takes the file again with another photo
                // selected: the step changes the other photo's values and
                // names the shown one, whose values it leaves; its undo
                // gives that name back. A preset saved is then renamed.
                const int file = 1 + pick(kLoadable - 1);
                plan = {{Click, shown}, {LoadSetting, -1, file}, {save}, {CtrlClick, other},
                        {LoadSetting, -1, file}, {Undo}};
                if (preset)
                    plan.push_back({RenamePreset});
                plan.push_back({Redo});
                break;
            }
            case SaveForPhotoNoLongerShown:
                // A setting saved for the shown photo at its own size while
                // another is shown (the dialog answered without a modal
                // widget, which would keep the strip from taking the
                // click); shown again, a size typed and reset: its mark
                // compares with the save.
                plan = {{SizeReset}, {Save, -1, -1, QString(), other}, {Click, shown}, {Type}, {SizeReset}};
                break;
            case LoadWhatWasSaved: {
                // What a save wrote, loaded for another photo.
                const QString name = (preset ? QStringLiteral("Preset %1") : QStringLiteral("Saved %1")).arg(saved + 1);
                plan = {{save}, {Click, other}, {LoadSetting, -1, -1, name}};
                break;
            }
            case CropThenMode: {
                // A setting saved for the photo at its own size in "Resize"
                // or "Stretch". In "Crop & Resize" a cut drawn well inside
                // the picture enlarges it; the mode of its setting, which
                // takes the whole picture at the same size, does not, and
                // shows what the setting does (the cut shows nowhere); back
                // in "Crop & Resize" the cut is kept and enlarges it again.
                // Only the mode clicks tell the sliders so.
                const int otherMode = pick(2) == 0 ? Resize : Stretch;
                plan = {withOption(Mode, otherMode),     {SizeReset},
                        {Save},                          withOption(Mode, CropAndResize),
                        withOption(DrawCrop, 1),         withOption(Mode, otherMode),
                        withOption(Mode, CropAndResize)};
                break;
            }
            case PresetNoLongerNamed: {
                // The shown photo takes a preset of the user's and then
                // another name: a setting saved from it, or, with another
                // photo that holds the preset shown, the preset deleted or
                // replaced by another that a save stores in its file; or
                // it keeps the name of the preset whose file another
                // program then spoils. Manage Presets has nothing to rename
                // or delete for it.
                const QString held = aUserPreset(QString());
                if (held.isEmpty())
                    break;
                const int how = pick(5);
                QString to;
                std::string category;
                if (how == 0) {
                    plan = {{Click, shown}, loading(held, true), {Save}};
                } else if (how >= 3) {
                    Planned spoil(Spoil, -1, -1, held);
                    spoil.option = 1;
                    plan = {{Click, shown}, loading(held, true), spoil};
                } else if (how == 1 || !otherSpelling(true, held, std::string(), to, category)) {
                    plan = {{Click, shown}, {CtrlClick, other}, loading(held, true), {DeletePreset}, {Click, other}};
                } else {
                    plan = {{Click, shown},
                            {CtrlClick, other},
                            loading(held, true),
                            named(SavePreset, to, category, false),
                            {Click, other}};
                }
                break;
            }
            case CopyRenamePaste: {
                // A setting or a preset copied with the photo that holds it,
                // renamed, then pasted to another photo: it pastes the new
                // name.
                if (preset) {
                    const QString held = aUserPreset(QString());
                    if (held.isEmpty())
                        break;
                    plan = {{Click, shown}, loading(held, true), {Copy}, {RenamePreset}, {Click, other}, {Paste}};
                } else {
                    const QString held = aUserSetting();
                    if (held.isEmpty())
                        break;
                    plan = {{Click, shown},
                            loading(held, false),
                            {Copy},
                            named(RenameSetting, QString(), std::string(), false, held),
                            {Click, other},
                            {Paste}};
                }
                break;
            }
            case SaveOnto: {
                // A save under a name whose file holds another setting or
                // preset of the user's, which the answer replaces or not.
                QString to;
                std::string category;
                if (sharedSpelling(preset, QString(), to, category))
                    plan = {named(save, to, category, pick(3) == 0)};
                break;
            }
            case RenameOnto: {
                // A rename to a name whose file holds another one.
                QString to;
                std::string category;
                if (preset) {
                    const QString held = aUserPreset(QString());
                    if (!held.isEmpty() && sharedSpelling(true, held, to, category))
                        plan = {{Click, shown}, loading(held, true), named(RenamePreset, to, category, pick(3) == 0)};
                    break;
                }
                // Now and then a setting that bears the name of a preset of
                // the user's, renamed while the photo shown holds that
                // preset (after a setting of the user's): the photo keeps
                // the preset's name.
                QStringList twins;
                for (auto it = model.userSettings.cbegin(); it != model.userSettings.cend(); ++it)
                    if (it.value().empty() && model.userPresets.contains(it.key()))
                        twins << it.key();
                const QString setting = aUserSetting();
                if (!twins.isEmpty() && !setting.isEmpty() && pick(2) == 0) {
                    const QString twin = twins.at(pick(twins.size()));
                    plan = {{Click, shown}, loading(setting, false), loading(twin, true),
                            named(RenameSetting, QString(), std::string(), false, twin)};
                    break;
                }
                const QString held = aUserSetting();
                if (!held.isEmpty() && sharedSpelling(false, held, to, category))
                    plan = {named(RenameSetting, to, category, pick(3) == 0, held)};
                break;
            }
            default:
                break;
            }
        };
        for (int step = 0; step < kActions && !failedOtherwise(); ++step) {
            const QMap<int, Photo> before = model.photos;
            const int stepsBefore = w->undoSteps();
            const int positionBefore = w->undoPosition();
            const std::size_t logStart = log.str().size();
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            const QList<int> reached = model.reached();
            const int shown = model.shown;
            Photo &s = model.photos[shown];
            // Cuts that settings offer to the photos they reach, and a crop
            // drawn for the shown photo.
            QMap<int, QRectF> givenCuts;
            QMap<int, QRectF> drawnCrops;
            // Names the action gives, once the photos' values settled.
            QMap<int, Naming> namings;
            bool undoOrRedo = false;
            // A photo handed over while a dialog answered through its hook
            // was open.
            int handedOver = -1;
            qint64 handedOverAt = 0;

            // A photo added: at its own size with the setting in use, it
            // joins the selection; it is shown when photos added last took the window long enough ago,
            // and while a dialog is open it waits in the strip.
            const auto joins = [&](int id, const QSize &size, bool dialogOpen) {
                model.photos.insert(id, addedPhoto(size, model.photos.value(model.shown)));
                model.order << id;
                model.selected << id;
                if (!dialogOpen && clock.now - model.lastSwitch > 3000) {
                    model.shown = id;
                    model.lastSwitch = clock.now;
                }
            };
            const auto addPhoto = [&](const QSize &size, bool dialogOpen) {
                const int id = host.addAndAnnounce({size}).first();
                joins(id, size, dialogOpen);
                return id;
            };
            // A second start while a dialog is open.
            const auto secondStart = [&](bool hooked) {
                if (added >= laterPhotos.size())
                    return;
                clock.now += 5000;
                const QSize size = laterPhotos.at(added++);
                log << "[second start: " << size.width() << "x" << size.height() << "] ";
                const int id = addPhoto(size, true);
                if (hooked) {
                    handedOver = id;
                    handedOverAt = clock.now;
                }
            };

            // A setting, Reset All or a paste given to photos: what it gives
            // each, and whether it offers a cut.
            using GiveFunction = std::function<bool(Photo &, QRectF &)>;
            const auto giveAll = [&](const QList<int> &ids, const GiveFunction &give) {
                for (const int id : ids) {
                    QRectF cut;
                    if (give(model.photos[id], cut))
                        givenCuts.insert(id, cut);
                }
            };
            // Whether it would change any of them: the values of one, or
            // the name it holds (given with it). One that changes a name
            // and no values is a step as well; the sequences give none
            // whose only change is a mark the model cannot tell.
            const auto wouldChange = [&](const QList<int> &ids, const GiveFunction &give, const Naming &naming) {
                for (const int id : ids) {
                    Photo p = model.photos.value(id);
                    QRectF cut;
                    const bool offered = give(p, cut);
                    p.settleCrop(nullptr, offered ? &cut : nullptr);
                    if (photoChanged(model.photos.value(id), p))
                        return true;
                    p.take(naming);
                    if (labelSurelyChanged(model.photos.value(id), p))
                        return true;
                }
                return false;
            };

            Action action = Thumbnail;
            if (plan.empty() && !scheduledRan && step >= scheduledStep) {
                scheduledRan = true;
                planFor(scheduledPlan);
            }
            if (plan.empty()) {
                int total = 0;
                for (const auto &weight : weights)
                    total += weight.second;
                int chosen = pick(total);
                for (const auto &weight : weights) {
                    if (chosen < weight.second) {
                        action = weight.first;
                        break;
                    }
                    chosen -= weight.second;
                }
                planFor(action);
            }
            // What a plan asks of its action: a photo to click, a file to
            // load, a save's dialog.
            Planned forced;
            if (!plan.empty()) {
                forced = plan.front();
                plan.pop_front();
                action = forced.action;
            }

            switch (action) {
            case CtrlClick: { // selects or deselects one; the shown photo stays selected
                const int id = forced.photo >= 0 ? forced.photo : model.order.at(pick(model.order.size()));
                log << "ctrl-click photo " << id << "; ";
                clickPhoto(id, Qt::ControlModifier);
                if (id != shown) {
                    if (model.selected.contains(id))
                        model.selected.removeAll(id);
                    else
                        model.selected << id;
                }
                break;
            }
            case Click: { // shows the photo and selects it alone
                const int id = forced.photo >= 0 ? forced.photo : model.order.at(pick(model.order.size()));
                log << "click photo " << id << "; ";
                clickPhoto(id, Qt::NoModifier);
                model.shown = id;
                model.selected = {id};
                break;
            }
            case Next:
            case Previous: { // show the neighbour in the strip and select it alone
                const bool next = action == Next;
                QToolButton *button = next ? w->nextButton() : w->previousButton();
                const int row = model.order.indexOf(shown) + (next ? 1 : -1);
                // Greyed out at the strip's ends, and not clicked there.
                if (row < 0 || row >= model.order.size()) {
                    log << (next ? "next" : "previous") << " (greyed out at the end); ";
                    EXPECT_FALSE(button->isEnabled())
                        << (next ? "Next" : "Previous") << " is not greyed out with photo " << shown
                        << " shown at the strip's end";
                    break;
                }
                log << (next ? "next" : "previous") << "; ";
                if (!button->isEnabled()) {
                    ADD_FAILURE() << (next ? "Next" : "Previous") << " is greyed out with photo " << shown
                                  << " shown and photo " << model.order.at(row) << " beside it";
                    break;
                }
                QTest::mouseClick(button, Qt::LeftButton);
                model.shown = model.order.at(row);
                model.selected = {model.shown};
                break;
            }
            case SelectAll:
                log << "select all (Ctrl+A); ";
                activate();
                w->list()->setFocus();
                QTest::keyClick(w->list(), Qt::Key_A, Qt::ControlModifier);
                model.selected = model.order;
                break;
            case LoadSetting: {
                // One of the first files, or one the sequence saved: a
                // setting the user's tree still lists, a preset of the
                // user's under the name it has now.
                QStringList savedNames;
                for (auto it = model.savedSettings.cbegin(); it != model.savedSettings.cend(); ++it)
                    if (model.userSettings.contains(it.key()) &&
                        std::none_of(std::begin(loadable), std::end(loadable), [&](const SettingFile &f) {
                            return f.where == SettingFile::UserTree && f.named() == it.key().toStdString();
                        }))
                        savedNames << it.key();
                for (auto it = model.userPresets.cbegin(); it != model.userPresets.cend(); ++it)
                    if (std::none_of(std::begin(loadable), std::end(loadable), [&](const SettingFile &f) {
                            return f.folder == SettingFile::UserPresets && f.named() == it.key().toStdString();
                        }))
                        savedNames << it.key();
                int k = forced.file >= 0 ? forced.file : pick(kLoadable + savedNames.size());
                if (!forced.saved.isEmpty()) {
                    k = kLoadable + savedNames.indexOf(forced.saved);
                    if (k < kLoadable) {
                        log << "load '" << forced.saved.toStdString() << "' (not saved); ";
                        break;
                    }
                }
                SettingFile file = factoryDefault;
                FileValues values;
                std::string category;
                if (k < kLoadable) {
                    file = loadable[k];
                    values = files[k];
                    category = categories[k];
                    // A name of the user's that a save or a rename gave
                    // anew holds what that wrote.
                    const QString named = QString::fromStdString(file.named());
                    if (file.where == SettingFile::UserTree && model.savedSettings.contains(named))
                        values = model.savedSettings.value(named);
                    else if (file.folder == SettingFile::UserPresets && model.userPresets.contains(named))
                        values = model.userPresets.value(named);
                } else {
                    const QString savedName = savedNames.at(k - kLoadable);
                    const bool preset = model.userPresets.contains(savedName);
                    const std::string named = savedName.toStdString();
                    file = preset ? SettingFile{"preset " + named + " (saved)", "User: " + named, PresetBox, false,
                                                UserPresets, named + ".f1s"}
                                  : SettingFile{"setting " + named + " (saved)", named, UserTree, false, User,
                                                named + ".f1s"};
                    values = preset ? model.userPresets.value(savedName) : model.savedSettings.value(savedName);
                }
                const GiveFunction give = [&](Photo &p, QRectF &cut) { return giveSetting(p, file, values, cut); };
                log << "load " << file.label << "; ";
                const QString name = QString::fromStdString(file.name);
                const QString entry = file.where == SettingFile::PresetBox
                                          ? presetEntry(file.folder == SettingFile::UserPresets, file.named())
                                          : QString();
                // What it names each photo it reaches: "Factory Default"
                // "Original Size", a preset its name alone, a setting its
                // category (as the user's tree has it now) and name.
                Naming naming{Naming::Loaded, category, file.named(), Tri::No};
                if (k == 0)
                    naming.how = Naming::Original;
                else if (file.where == SettingFile::PresetBox)
                    naming.category.clear();
                naming.userPreset = file.folder == SettingFile::UserPresets;
                naming.userSetting = file.where == SettingFile::UserTree;
                if (file.folder == SettingFile::UserPresets &&
                    !model.userPresets.contains(QString::fromStdString(file.named()))) {
                    log << "(renamed, replaced or deleted) ";
                    const QAction *listed = findPreset(*w->sizePresetBox()->presetsMenu(), entry);
                    EXPECT_TRUE(!listed || listed->text().toStdString() != file.named())
                        << "the Document Size list still lists '" << file.named()
                        << "', which was renamed, replaced or deleted";
                    break;
                }
                if (file.where == SettingFile::UserTree) {
                    // One of the user's settings: deleted, or listed in
                    // its category.
                    if (!model.userSettings.contains(name)) {
                        log << "(deleted) ";
                        EXPECT_FALSE(findItem(w->userTree(), name))
                            << "the User Settings tree still lists '" << file.name << "', which was deleted";
                        break;
                    }
                    naming.category = model.userSettings.value(name);
                    const QTreeWidgetItem *item = findItem(w->userTree(), name);
                    if (!item) {
                        ADD_FAILURE() << "the User Settings tree lacks '" << file.name << "' (category '"
                                      << naming.category << "'), which was not deleted";
                        break;
                    }
                    EXPECT_EQ(categoryOf(item), naming.category)
                        << "the category the User Settings tree lists '" << file.name << "' in";
                }
                if (!wouldChange(reached, give, naming)) {
                    log << "(would change no photo: not loaded) ";
                    break;
                }
                if (file.where == SettingFile::PresetBox)
                    choosePreset(entry);
                else if (!clickTreeItem(file.where == SettingFile::FactoryTree ? w->factoryTree() : w->userTree(),
                                        name)) {
                    ADD_FAILURE() << "the " << (file.where == SettingFile::FactoryTree ? "factory" : "user")
                                  << " settings tree lacks '" << file.name << "'";
                    break;
                }
                giveAll(reached, give);
                for (const int id : reached)
                    namings.insert(id, naming);
                break;
            }
            case Unit: { // another unit than the one shown; it only changes how the fields show the sizes
                int unit = pick(kUnits - 1);
                if (unit >= s.unit)
                    ++unit;
                log << "unit " << unitName(unit) << "; ";
                unitBox()->setCurrentIndex(unit);
                for (const int id : reached)
                    model.photos[id].unit = unit;
                break;
            }
            case Type: { // a width or a height typed for the shown photo
                const bool width = pick(2) == 0;
                const int unit = s.unit;
                const double resolution = s.resolution;
                const QSize own = s.own;
                const double ownSide = width ? own.width() : own.height();
                const int choice = pick(4);
                QString text;
                double value = 0;
                if (unit == 1) {
                    value = choice == 0 ? 100.0 : 20 + 10 * pick(30);
                    text = QString::number(value);
                } else {
                    // Pixels: some photo's own side now and then, a number
                    // like any other.
                    double pixels = 100 + 50 * pick(30);
                    if (choice == 0) {
                        pixels = ownSide;
                    } else if (choice == 1) {
                        const QSize other = model.photos.value(model.order.at(pick(model.order.size()))).own;
                        pixels = pick(2) == 0 ? other.width() : other.height();
                    }
                    if (unit == 0) {
                        value = pixels;
                        text = QString::number(int(value));
                    } else {
                        const int decimals = (unit == 4 || unit == 5) ? 1 : 2;
                        text = QString::number(pixels / resolution * unitsPerInch(unit), 'f', decimals);
                        value = text.toDouble();
                    }
                }
                log << "type " << (width ? "width " : "height ") << text.toStdString() << " " << unitName(unit)
                    << "; ";
                typeInto(sizeField(width), text);
                EXPECT_EQ(w->sizeView()->refusalShown().toStdString(), "") << "typed " << text.toStdString();
                // The box the fields then show: the side typed, and the
                // other as it follows in Resize or as it was.
                Instruction given;
                given.what =
                    "typed " + std::string(width ? "width " : "height ") + text.toStdString() + " " + unitName(unit);
                given.autoRotate = false;
                if (unit == 1) {
                    given.kind = Instruction::Percent;
                    const double otherPercent = s.mode == Resize ? value
                                                                 : 100.0 * (width ? s.size.height() / own.height()
                                                                                  : s.size.width() / own.width());
                    given.width = width ? value : otherPercent;
                    given.height = width ? otherPercent : value;
                } else {
                    given.kind = Instruction::Box;
                    const double pixels = unit == 0 ? value : value / unitsPerInch(unit) * resolution;
                    if (width) {
                        given.width = pixels;
                        given.height = s.mode == Resize ? pixels * own.height() / own.width() : s.size.height();
                    } else {
                        given.height = pixels;
                        given.width = s.mode == Resize ? pixels * own.width() / own.height() : s.size.width();
                    }
                }
                // Every photo it reaches takes the box, the unit and the
                // resolution the fields show, with Auto Rotate off.
                for (const int id : reached) {
                    Photo &p = model.photos[id];
                    p.unit = unit;
                    p.resolution = resolution;
                    p.autoRotate = false;
                    p.give(given);
                }
                break;
            }
            case Slider: { // an edit of anything but the size: a click on the slider jumps there
                const bool sharpen = pick(2) == 0;
                const int key = sharpen ? int(K::SharpenAmount) : int(K::GrainAmount);
                IntSliderControl *control = nullptr;
                for (IntSliderControl *c : w->findChildren<IntSliderControl *>())
                    if (c->keys().contains(key))
                        control = c;
                ASSERT_TRUE(control);
                CustomSlider *slider = control->slider();
                // A place that gives another value than the shown photo's.
                const int held = sharpen ? s.sharpen : s.grain;
                int x = 0;
                int value = held;
                for (int tries = 0; tries < 20 && value == held; ++tries) {
                    x = pick(std::max(1, slider->width()));
                    value = sliderValueAt(slider, x);
                }
                // The sliders act only on an enlargement, and are greyed
                // out otherwise; on the edge of one they are left alone.
                const Tri on = enlarged(s);
                log << "slider " << (sharpen ? "sharpen" : "grain") << " at " << x << " (" << value << ")"
                    << (on == Tri::No ? " (greyed out)" : on == Tri::Either ? " (on the edge of an enlargement)" : "")
                    << "; ";
                if (on == Tri::No) {
                    EXPECT_FALSE(slider->isEnabled()) << "the slider is not greyed out for photo " << shown
                                                      << ", which is not enlarged: " << s;
                    break;
                }
                if (value == held || on == Tri::Either)
                    break;
                if (!slider->isEnabled()) {
                    ADD_FAILURE() << "the slider is greyed out for photo " << shown << ", which is enlarged: " << s;
                    break;
                }
                QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, slider->height() / 2));
                for (const int id : reached)
                    (sharpen ? model.photos[id].sharpen : model.photos[id].grain) = value;
                break;
            }
            case Mode: { // a mode button, lit or not, gives its mode and keeps each photo's size
                static const int modes[] = {CropAndResize, Resize, Stretch};
                const int m = forced.option >= 0 ? forced.option : modes[pick(3)];
                log << "mode " << modeName(m) << "; ";
                QTest::mouseClick(w->modeSwitch()->button(m), Qt::LeftButton);
                for (const int id : reached) {
                    Photo &p = model.photos[id];
                    p.mode = m;
                    p.keep(m == Resize ? fittedInside(p.own, p.size) : p.size, "mode " + modeName(m));
                }
                break;
            }
            case Resolution: { // given to each photo reached, equal to the shown photo's or not
                static const int resolutions[] = {72, 150, 200, 240, 300, 360};
                const int r = resolutions[pick(6)];
                const int unit = s.unit;
                log << "resolution " << r << " (" << unitName(unit) << "); ";
                typeInto(resolutionField(), QString::number(r));
                for (const int id : reached) {
                    Photo &p = model.photos[id];
                    // In a print unit each keeps its print size; in pixels
                    // or percent its pixels.
                    if (isPrintUnit(unit))
                        p.keep(p.size * (r / p.resolution), "resolution " + std::to_string(r));
                    p.resolution = r;
                }
                break;
            }
            case Swap: {
                // Greyed out in "Resize", where the sides follow each other.
                QPushButton *swap = sizeButton("swapButton");
                log << "swap" << (s.mode == Resize ? " (greyed out in Resize)" : "") << "; ";
                if (s.mode == Resize) {
                    EXPECT_FALSE(swap->isEnabled()) << "swap is not greyed out for photo " << shown << " in Resize";
                    break;
                }
                if (!swap->isEnabled()) {
                    ADD_FAILURE() << "swap is greyed out for photo " << shown << " in " << modeName(s.mode);
                    break;
                }
                QTest::mouseClick(swap, Qt::LeftButton);
                for (const int id : reached) {
                    Photo &p = model.photos[id];
                    const QSizeF swapped(p.size.height(), p.size.width());
                    p.autoRotate = false;
                    p.keep(p.mode == Resize ? fittedInside(p.own, swapped) : swapped, "swap");
                }
                break;
            }
            case SizeReset: {
                log << "size reset; ";
                QTest::mouseClick(sizeButton("resetButton"), Qt::LeftButton);
                Instruction own;
                own.what = "size reset";
                for (const int id : reached)
                    model.photos[id].give(own);
                break;
            }
            case ResetAll: {
                const GiveFunction give = [&](Photo &p, QRectF &cut) {
                    return giveSetting(p, factoryDefault, factory, cut);
                };
                log << "reset all; ";
                if (!wouldChange(reached, give, {Naming::Original, {}, {}, Tri::Yes})) {
                    log << "(would change no photo: not clicked) ";
                    break;
                }
                QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("resetAllControlsButton")),
                                  Qt::LeftButton);
                giveAll(reached, give);
                for (const int id : reached)
                    namings.insert(id, {Naming::Original, {}, {}, Tri::Yes});
                break;
            }
            case Undo:
                log << "undo; ";
                emit w->undoShortcut()->activated();
                undoOrRedo = true;
                if (model.undone < model.steps.size()) {
                    const Step &undone = model.steps.at(model.steps.size() - 1 - model.undone);
                    for (auto it = undone.cbegin(); it != undone.cend(); ++it)
                        if (model.photos.contains(it.key()))
                            model.photos[it.key()] = it.value().first;
                    ++model.undone;
                }
                break;
            case Redo:
                log << "redo; ";
                emit w->redoShortcut()->activated();
                undoOrRedo = true;
                if (model.undone > 0) {
                    --model.undone;
                    const Step &redone = model.steps.at(model.steps.size() - 1 - model.undone);
                    for (auto it = redone.cbegin(); it != redone.cend(); ++it)
                        if (model.photos.contains(it.key()))
                            model.photos[it.key()] = it.value().second;
                }
                break;
            case Save:
            case SavePreset: { // the Settings Properties dialog or Save As Preset, left as it opens and accepted
                const bool preset = action == SavePreset;
                // A plan's name and category, whose file may hold another
                // setting or preset; else a name of its own.
                const bool onto = !forced.to.isEmpty();
                const QString name =
                    onto ? forced.to
                         : (preset ? QStringLiteral("Preset %1") : QStringLiteral("Saved %1")).arg(++saved);
                // Another photo shown while the dialog is open (a plan's).
                const int shownMeanwhile = forced.shownMeanwhile;
                const bool second = !onto && shownMeanwhile < 0 && pick(2) == 0;
                // Answered in the dialog's modal loop, or through the
                // settings' dialog hook, which puts up no modal widget: a
                // photo handed over meanwhile must take nothing the dialog
                // gives back.
                const bool hooked = shownMeanwhile >= 0 || (!onto && pick(2) == 0);
                log << (preset ? "save as preset '" : "save as '") << name.toStdString() << "'"
                    << (onto && !preset ? " in category '" + forced.toCategory + "'" : std::string())
                    << (hooked ? " (through the dialog hook)" : "") << "; ";
                // What the file of that name holds now, which the save
                // replaces when the question is answered Yes.
                const QString base = fileBase(onto ? forced.toCategory : std::string(), name.toStdString());
                const QString replaced = !onto ? QString() : preset ? model.presetStoredAs(base)
                                                                    : model.settingStoredAs(base);
                const QString path = (preset ? presetFolder() : filterFolder()) + QLatin1Char('/') + base +
                                     QStringLiteral(".f1s");
                const QByteArray bytesBefore = onto ? fileBytes(path) : QByteArray();
                if (!replaced.isEmpty())
                    log << "(its file holds '" << replaced.toStdString() << "'; answered "
                        << (forced.refuse ? "No" : "Yes") << ") ";
                messages.clear();
                questionAnswer = forced.refuse ? QMessageBox::No : QMessageBox::Yes;
                QAction *savePreset = nullptr;
                for (QAction *a : w->sizePresetBox()->managementMenu()->actions())
                    if (a->text() == QStringLiteral("Save As Preset"))
                        savePreset = a;
                ASSERT_TRUE(savePreset);
                const std::function<void()> open = [&] {
                    if (preset)
                        savePreset->trigger();
                    else
                        QTest::mouseClick(w->saveButton(), Qt::LeftButton);
                };
                // The box starts as the shown photo's own Auto Rotate.
                const bool autoRotate = s.autoRotate;
                // The category the dialog shows for a setting as it is
                // accepted (a preset has none).
                std::string category;
                const std::function<void(EditSettingsDlg *)> answer = [&](EditSettingsDlg *dialog) {
                    if (onto && !preset)
                        chooseCategory(dialog, forced.toCategory);
                    if (!preset && dialog->newCategoryButton && dialog->newCategoryButton->isChecked())
                        category = dialog->newCategoryEdit->text().trimmed().toStdString();
                    else if (!preset && dialog->existingCategoryButton && dialog->existingCategoryButton->isChecked())
                        category = dialog->categoryCombo->currentText().toStdString();
                    EXPECT_TRUE(dialog->autoRotateCheck) << "the dialog has no Auto-rotate size box";
                    if (dialog->autoRotateCheck) {
                        EXPECT_EQ(dialog->autoRotateCheck->isChecked(), autoRotate)
                            << "seed " << seed << ": the dialog's Auto-rotate size box as it opens, for photo "
                            << shown << " whose Auto Rotate is " << (autoRotate ? "on" : "off");
                    }
                    if (second)
                        secondStart(hooked);
                    if (shownMeanwhile >= 0) {
                        log << "[photo " << shownMeanwhile << " shown meanwhile] ";
                        clickPhoto(shownMeanwhile, Qt::NoModifier);
                        model.shown = shownMeanwhile;
                        model.selected = {shownMeanwhile};
                    }
                    acceptWithName(dialog, name, !hooked);
                };
                const bool answered =
                    hooked ? throughHook<EditSettingsDlg>(open, answer) : whileModal<EditSettingsDlg>(open, answer);
                questionAnswer = 0;
                EXPECT_TRUE(answered) << "no dialog";
                if (!answered)
                    break;
                // The question comes when the file holds another setting
                // or preset, and only then.
                EXPECT_EQ(messages.size(), replaced.isEmpty() ? 0 : 1)
                    << "messages of the save: " << messages.join(" | ").toStdString();
                expectQuestionNames(replaced, preset || replaced.isEmpty() ? std::string()
                                                                           : model.userSettings.value(replaced));
                if (!replaced.isEmpty() && forced.refuse) {
                    // No: nothing changes, the file least of all.
                    EXPECT_TRUE(fileBytes(path) == bytesBefore) << path.toStdString() << " changed, answered No";
                    break;
                }
                // It names the photo it was saved from, unmarked: a preset
                // by its name alone, a setting with its category.
                if (!preset)
                    log << "(category '" << category << "') ";
                Naming naming{Naming::Loaded, category, name.toStdString(), Tri::No};
                naming.userPreset = preset;
                naming.userSetting = !preset;
                namings.insert(shown, naming);
                // What the file held leaves the tree or the list; the
                // photos that hold it keep its name, as for one deleted.
                if (!replaced.isEmpty() && preset) {
                    model.userPresets.remove(replaced);
                } else if (!replaced.isEmpty()) {
                    model.userSettings.remove(replaced);
                    model.savedSettings.remove(replaced);
                }
                if (!preset)
                    model.userSettings.insert(name, category);
                // The file holds the photo's values as the model has them,
                // which a load of it gives later, and its name.
                const QString written = (preset ? presetFolder() : filterFolder()) + QLatin1Char('/') +
                                        fileBase(category, name.toStdString()) + QStringLiteral(".f1s");
                const FileValues values = savedValues(s, preset);
                EXPECT_EQ(differences(readSettingXml(written), values, s.own), "")
                    << "seed " << seed << ": the file " << written.toStdString() << " saved for photo " << shown
                    << " " << s;
                EXPECT_EQ(readSettingText(written, "name").toStdString(), name.toStdString())
                    << "the name " << written.toStdString() << " holds";
                (preset ? model.userPresets : model.savedSettings).insert(name, values);
                break;
            }
            case Delete: { // context menu, Delete, Yes
                // "A 200", "B 400" or one saved, while the tree lists it.
                QStringList names;
                for (auto it = model.userSettings.cbegin(); it != model.userSettings.cend(); ++it)
                    if (it.key() == QStringLiteral("A 200") || it.key() == QStringLiteral("B 400") ||
                        it.key().startsWith(QStringLiteral("Saved ")))
                        names << it.key();
                // The setting shown in the tree, now and then, whichever
                // it is.
                const QTreeWidgetItem *current = w->userTree()->currentItem();
                QString name;
                if (current && current->childCount() == 0 && model.userSettings.contains(current->text(0)) &&
                    pick(2) == 0)
                    name = current->text(0);
                else if (!names.isEmpty())
                    name = names.at(pick(names.size()));
                if (name.isEmpty()) {
                    log << "delete (none left); ";
                    break;
                }
                log << "delete '" << name.toStdString() << "'; ";
                QTreeWidgetItem *item = findItem(w->userTree(), name);
                if (!item) {
                    ADD_FAILURE() << "the User Settings tree lacks '" << name.toStdString()
                                  << "', which was not deleted";
                    break;
                }
                EXPECT_TRUE(contextMenuEntry(item, QStringLiteral("Delete"))) << "no menu";
                model.userSettings.remove(name);
                EXPECT_FALSE(findItem(w->userTree(), name))
                    << "the User Settings tree still lists '" << name.toStdString() << "' once deleted";
                break;
            }
            case Move: {
                // To another category, in the setting's editor from the
                // tree's menu: the same move as a drag onto another
                // category, which the window system of these tests cannot
                // make.
                const QStringList names{QStringLiteral("A 200"), QStringLiteral("B 400"),
                                        QStringLiteral("Web 1000")};
                const QString name = names.at(pick(names.size()));
                if (!model.userSettings.contains(name)) {
                    log << "move '" << name.toStdString() << "' (deleted); ";
                    break;
                }
                QTreeWidgetItem *item = findItem(w->userTree(), name);
                if (!item) {
                    ADD_FAILURE() << "the User Settings tree lacks '" << name.toStdString()
                                  << "', which was not deleted";
                    break;
                }
                // Out of its category, or into a new one.
                const bool toNone = !model.userSettings.value(name).empty();
                const QString category = QStringLiteral("Moved %1").arg(++moved);
                log << "move '" << name.toStdString() << "' to "
                    << (toNone ? std::string("no category") : category.toStdString()) << "; ";
                bool answered = false;
                QTimer poll;
                poll.setInterval(5);
                QObject::connect(&poll, &QTimer::timeout, [&] {
                    auto *dialog = qobject_cast<EditSettingsDlg *>(QApplication::activeModalWidget());
                    if (!dialog || answered)
                        return;
                    answered = true;
                    if (toNone) {
                        QTest::mouseClick(dialog->noneCategoryButton, Qt::LeftButton);
                    } else {
                        QTest::mouseClick(dialog->newCategoryButton, Qt::LeftButton);
                        dialog->newCategoryEdit->setFocus();
                        QTest::keyClicks(dialog->newCategoryEdit, category);
                    }
                    acceptWithName(dialog, item->text(0));
                });
                poll.start();
                EXPECT_TRUE(contextMenuEntry(item, QStringLiteral("Edit Name, Category, or Comment"))) << "no menu";
                poll.stop();
                EXPECT_TRUE(answered) << "no dialog";
                // It is listed there alone; no photo changes but for the
                // name it holds: the photos that hold the setting, the sets
                // undo and redo give back and the set copied name it in
                // its new category.
                const std::string from = model.userSettings.value(name);
                const std::string to = toNone ? std::string() : category.toStdString();
                const auto follow = [&](Photo &p) {
                    if (p.userSetting && p.name == name.toStdString() && p.category == from)
                        p.category = to;
                };
                for (Photo &p : model.photos)
                    follow(p);
                for (Step &step : model.steps)
                    for (auto &pair : step) {
                        follow(pair.first);
                        follow(pair.second);
                    }
                follow(model.copied.photo);
                model.userSettings.insert(name, to);
                const QList<QTreeWidgetItem *> listed =
                    w->userTree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
                std::vector<std::string> where;
                for (const QTreeWidgetItem *found : listed)
                    if (found->childCount() == 0)
                        where.push_back(categoryOf(found));
                EXPECT_EQ(where, std::vector<std::string>{model.userSettings.value(name)})
                    << "the categories the User Settings tree lists '" << name.toStdString() << "' in once moved";
                break;
            }
            case RenameSetting: {
                // In the setting's editor from the tree's menu: another
                // name, in a category; now and then one whose file holds
                // another setting.
                const QString name = forced.saved.isEmpty() ? aUserSetting() : forced.saved;
                if (name.isEmpty() || !model.userSettings.contains(name)) {
                    log << "rename setting (" << (name.isEmpty() ? "none left" : "gone") << "); ";
                    break;
                }
                const std::string from = model.userSettings.value(name);
                QString to = forced.to;
                std::string toCategory = forced.toCategory;
                bool refuse = forced.refuse;
                if (to.isEmpty() && forced.saved.isEmpty() && pick(2) == 0 &&
                    sharedSpelling(false, name, to, toCategory))
                    refuse = pick(3) == 0;
                if (to.isEmpty()) {
                    to = QStringLiteral("Setting %1").arg(++renamedSettings);
                    toCategory = from;
                }
                const QString base = fileBase(toCategory, to.toStdString());
                const QString replaced = model.settingStoredAs(base);
                const QString path = filterFolder() + QLatin1Char('/') + base + QStringLiteral(".f1s");
                const QString heldPath = filterFolder() + QLatin1Char('/') + fileBase(from, name.toStdString()) +
                                         QStringLiteral(".f1s");
                log << "rename setting '" << labelText(from, name.toStdString()) << "' to '"
                    << labelText(toCategory, to.toStdString()) << "'";
                if (!replaced.isEmpty())
                    log << " (its file holds '" << replaced.toStdString() << "'; answered " << (refuse ? "No" : "Yes")
                        << ")";
                log << "; ";
                QTreeWidgetItem *item = findItem(w->userTree(), name);
                if (!item) {
                    ADD_FAILURE() << "the User Settings tree lacks '" << name.toStdString()
                                  << "', which was not deleted";
                    break;
                }
                const QByteArray bytesBefore = fileBytes(path);
                const QByteArray heldBefore = fileBytes(heldPath);
                messages.clear();
                questionAnswer = refuse ? QMessageBox::No : QMessageBox::Yes;
                bool menu = false;
                const bool answered = whileModal<EditSettingsDlg>(
                    [&] { menu = contextMenuEntry(item, QStringLiteral("Edit Name, Category, or Comment")); },
                    [&](EditSettingsDlg *dialog) {
                        chooseCategory(dialog, toCategory);
                        acceptWithName(dialog, to);
                    });
                EXPECT_TRUE(menu) << "no menu";
                questionAnswer = 0;
                EXPECT_TRUE(answered) << "no dialog";
                EXPECT_EQ(messages.size(), replaced.isEmpty() ? 0 : 1)
                    << "messages of the rename: " << messages.join(" | ").toStdString();
                expectQuestionNames(replaced, replaced.isEmpty() ? std::string() : model.userSettings.value(replaced));
                if (!replaced.isEmpty() && refuse) {
                    EXPECT_TRUE(fileBytes(path) == bytesBefore && fileBytes(heldPath) == heldBefore)
                        << "a setting's file changed, answered No";
                    break;
                }
                EXPECT_EQ(readSettingText(path, "name").toStdString(), to.toStdString())
                    << "the name " << path.toStdString() << " holds";
                // The file keeps the setting's values; Auto Rotate is what
                // the editor's box said, which starts as the file has it
                // (off where it holds none).
                FileValues kept = model.savedSettings.value(name);
                kept.insert(K::AutoRotate,
                            flag(kept, K::AutoRotate) ? QStringLiteral("true") : QStringLiteral("false"));
                EXPECT_EQ(differences(readSettingXml(path), kept, QSize(100, 100)), "")
                    << "the values " << path.toStdString() << " holds once renamed";
                // What the file held leaves the tree; the photos that hold
                // it keep its name. The photos that hold the setting
                // renamed, the sets undo and redo give back and the set
                // copied take its new name and category.
                model.userSettings.remove(replaced);
                model.savedSettings.remove(replaced);
                model.savedSettings.remove(name);
                model.savedSettings.insert(to, kept);
                model.userSettings.remove(name);
                model.userSettings.insert(to, toCategory);
                const auto follow = [&](Photo &p) {
                    if (p.userSetting && p.name == name.toStdString() && p.category == from) {
                        p.name = to.toStdString();
                        p.category = toCategory;
                    }
                };
                for (Photo &p : model.photos)
                    follow(p);
                for (Step &step : model.steps)
                    for (auto &pair : step) {
                        follow(pair.first);
                        follow(pair.second);
                    }
                follow(model.copied.photo);
                break;
            }
            case RenamePreset:
            case DeletePreset: { // Manage Presets, on the user's preset the shown photo holds
                const bool rename = action == RenamePreset;
                QAction *entry = nullptr;
                for (QAction *a : w->sizePresetBox()->managementMenu()->actions())
                    if (a->text() == (rename ? QStringLiteral("Rename") : QStringLiteral("Delete")))
                        entry = a;
                ASSERT_TRUE(entry);
                const QString held = QString::fromStdString(s.name);
                log << (rename ? "rename" : "delete") << " preset '" << s.name << "'";
                // Greyed out too while the box shows the preset modified by
                // a size typed (until the photo is shown again): the model
                // does not follow that, and takes either.
                if (!entry->isEnabled()) {
                    log << " (greyed out); ";
                    break;
                }
                // Not for a setting of the user's that bears the name of
                // one of the user's presets.
                if (!s.userPreset || !s.category.empty() || !model.userPresets.contains(held)) {
                    ADD_FAILURE() << (rename ? "Rename" : "Delete") << " is not greyed out for photo " << shown
                                  << ", which holds no preset of the user's: " << s;
                    break;
                }
                if (rename) {
                    const QString to =
                        forced.to.isEmpty() ? QStringLiteral("Renamed %1").arg(++renamedPresets) : forced.to;
                    // What the file of the new name holds, which the rename
                    // replaces when the question is answered Yes.
                    const QString base = fileBase(std::string(), to.toStdString());
                    const QString replaced = model.presetStoredAs(base);
                    const QString path = presetFolder() + QLatin1Char('/') + base + QStringLiteral(".f1s");
                    const QString heldPath = presetFolder() + QLatin1Char('/') +
                                             fileBase(std::string(), s.name) + QStringLiteral(".f1s");
                    const QByteArray bytesBefore = fileBytes(path);
                    const QByteArray heldBefore = fileBytes(heldPath);
                    log << " to '" << to.toStdString() << "'";
                    if (!replaced.isEmpty())
                        log << " (its file holds '" << replaced.toStdString() << "'; answered "
                            << (forced.refuse ? "No" : "Yes") << ")";
                    messages.clear();
                    questionAnswer = forced.refuse ? QMessageBox::No : QMessageBox::Yes;
                    const auto answer = [&](EditSettingsDlg *dialog) { acceptWithName(dialog, to); };
                    EXPECT_TRUE(whileModal<EditSettingsDlg>([&] { entry->trigger(); }, answer)) << "no dialog";
                    questionAnswer = 0;
                    EXPECT_EQ(messages.size(), replaced.isEmpty() ? 0 : 1)
                        << "messages of the rename: " << messages.join(" | ").toStdString();
                    expectQuestionNames(replaced, std::string());
                    if (!replaced.isEmpty() && forced.refuse) {
                        log << "; ";
                        EXPECT_TRUE(fileBytes(path) == bytesBefore && fileBytes(heldPath) == heldBefore)
                            << "a preset's file changed, answered No";
                        break;
                    }
                    EXPECT_EQ(readSettingText(path, "name").toStdString(), to.toStdString())
                        << "the name " << path.toStdString() << " holds";
                    // What the file held leaves the list; the photos that
                    // hold it keep its name. The photos that hold the
                    // preset renamed, the sets undo and redo give back and
                    // the set copied take the new name.
                    model.userPresets.remove(replaced);
                    const std::string from = s.name;
                    const auto follow = [&](Photo &p) {
                        if (p.userPreset && p.category.empty() && p.name == from)
                            p.name = to.toStdString();
                    };
                    for (Photo &p : model.photos)
                        follow(p);
                    for (Step &step : model.steps)
                        for (auto &pair : step) {
                            follow(pair.first);
                            follow(pair.second);
                        }
                    follow(model.copied.photo);
                    model.userPresets.insert(to, model.userPresets.take(held));
                } else {
                    // The photos keep its name.
                    entry->trigger();
                    model.userPresets.remove(held);
                }
                log << "; ";
                const QAction *listed =
                    findPreset(*w->sizePresetBox()->presetsMenu(), presetEntry(true, held.toStdString()));
                EXPECT_TRUE(!listed || model.userPresets.contains(listed->text()))
                    << "the Document Size list still lists '" << held.toStdString() << "'";
                break;
            }
            case Copy:
                log << "copy (Ctrl+C); ";
                activate();
                w->list()->setFocus();
                QTest::keyClick(w->list(), Qt::Key_C, Qt::ControlModifier);
                model.copied = {true, s};
                break;
            case Paste: { // to the selected photos, as a setting of the user's own
                const Photo copied = model.copied.photo;
                const GiveFunction give = [&](Photo &p, QRectF &cut) { return givePaste(p, copied, cut); };
                Naming pasted{Naming::Pasted, copied.category, copied.name, copied.mark};
                pasted.userPreset = copied.userPreset;
                pasted.userSetting = copied.userSetting;
                log << "paste (Ctrl+V)" << (model.copied.valid ? "" : " (nothing copied)") << "; ";
                if (model.copied.valid && !wouldChange(model.selected, give, pasted)) {
                    log << "(would change no photo: not pasted) ";
                    break;
                }
                activate();
                w->list()->setFocus();
                QTest::keyClick(w->list(), Qt::Key_V, Qt::ControlModifier);
                if (model.copied.valid) {
                    giveAll(model.selected, give);
                    for (const int id : model.selected)
                        namings.insert(id, pasted);
                }
                break;
            }
            case DrawCrop: { // in the preview, shown photo only
                if (s.mode != CropAndResize) {
                    log << "draw crop (not in Crop & Resize); ";
                    break;
                }
                // The crop in fractions of the picture, the output in whole
                // pixels, and the preview's scale: how many of its units
                // span the picture.
                const QRectF from(s.crop.left() / s.own.width(), s.crop.top() / s.own.height(),
                                  s.crop.width() / s.own.width(), s.crop.height() / s.own.height());
                const QSizeF output = s.output();
                const QSizeF picture(GeneralFilter::instance()->outputSizeForCurrentImage());
                // The smallest crop the preview keeps: a tenth of the
                // picture, or ten screen pixels.
                const double zoom = std::max(0.0001, w->scene() ? double(float(w->scene()->zoom())) : 1.0);
                const double minWidth = std::max(0.1, 10.0 / zoom / picture.width());
                const double minHeight = std::max(0.1, 10.0 / zoom / picture.height());
                // A corner drawn in by at most three tenths of the crop
                // stays clear of that; a plan's by at least two tenths.
                const bool large = forced.option == 1;
                const bool corner = (large || pick(2) == 0) && 0.7 * from.width() > minWidth + 0.01 &&
                                    0.7 * from.height() > minHeight + 0.01;
                // A press takes the crop's inside only farther than twenty
                // screen pixels from its edges.
                const QRectF scene = w->scene() ? w->scene()->sceneRect() : QRectF();
                const double handle = 20.0 / zoom + 1.0;
                if (!corner &&
                    (from.width() * scene.width() / 2 <= handle || from.height() * scene.height() / 2 <= handle)) {
                    log << "draw crop (too narrow to move); ";
                    break;
                }
                QPointF offset;
                if (corner && large)
                    offset = QPointF(-(int(0.2 * output.width()) + pick(std::max(1, int(0.1 * output.width())))),
                                     -(int(0.2 * output.height()) + pick(std::max(1, int(0.1 * output.height())))));
                else if (corner)
                    offset = QPointF(-(1 + pick(std::max(1, int(0.3 * output.width())))),
                                     -(1 + pick(std::max(1, int(0.3 * output.height())))));
                else
                    offset = QPointF(std::floor(output.width() * (pick(13) - 6) / 100.0 + 0.5),
                                     std::floor(output.height() * (pick(13) - 6) / 100.0 + 0.5));
                log << "draw crop " << (corner ? "corner " : "move ") << offset.x() << "," << offset.y() << "; ";
                if (!dragCrop(from, corner, offset)) {
                    ADD_FAILURE() << "seed " << seed << ": the drag did not take the crop rectangle of photo "
                                  << shown << " in Crop & Resize: " << log.str();
                    break;
                }
                QRectF result;
                if (dragResult(from, corner, offset, picture, result))
                    drawnCrops.insert(shown, QRectF(result.left() * s.own.width(), result.top() * s.own.height(),
                                                    result.width() * s.own.width(),
                                                    result.height() * s.own.height()));
                break;
            }
            case Remove: { // the host drops a photo
                if (model.order.size() <= 2) {
                    log << "remove (too few); ";
                    break;
                }
                const int row = pick(model.order.size());
                const int id = model.order.at(row);
                log << "remove photo " << id << "; ";
                host.removeImages({id});
                // It leaves only itself out of the selection; the photo
                // before it in the strip (the first when it was first) is
                // shown in its place.
                model.photos.remove(id);
                model.order.removeAll(id);
                model.selected.removeAll(id);
                if (id == shown) {
                    model.shown = model.order.at(std::max(row - 1, 0));
                    if (!model.selected.contains(model.shown))
                        model.selected << model.shown;
                }
                break;
            }
            case Add: { // Ctrl+O or a second start, shown when photos added last took the window long enough ago
                if (added >= laterPhotos.size()) {
                    log << "add (none left); ";
                    break;
                }
                clock.now += pick(2) == 0 ? 1000 : 5000;
                const QSize size = laterPhotos.at(added++);
                log << "add " << size.width() << "x" << size.height() << "; ";
                addPhoto(size, false);
                break;
            }
            case LoadNamingOneItLeaves:
            case SaveForPhotoNoLongerShown:
            case LoadWhatWasSaved:
            case CropThenMode:
            case PresetNoLongerNamed:
            case CopyRenamePaste:
            case SaveOnto:
            case RenameOnto:
                // Plans: the actions they are made of ran instead (or none
                // could be made).
                log << "(no plan); ";
                break;
            case Unreadable: {
                // One to three files the window cannot read, now and then
                // with a photo it can among them, by a start or Ctrl+O.
                const bool withPhoto = added < laterPhotos.size() && pick(2) == 0;
                const int count = 1 + pick(3);
                const int photoAt = withPhoto ? pick(count + 1) : -1;
                const bool byStart = pick(2) == 0;
                clock.now += pick(2) == 0 ? 1000 : 5000;
                QList<int> ids;
                QStringList unreadable;
                QSize size;
                log << (byStart ? "a start adds" : "Ctrl+O adds");
                for (int i = 0; i < count + (withPhoto ? 1 : 0); ++i) {
                    if (i == photoAt) {
                        size = laterPhotos.at(added++);
                        ids << host.add(size.width(), size.height());
                        log << " a " << size.width() << "x" << size.height() << " photo";
                    } else {
                        unreadable << unreadableFile(pick(3));
                        ids << host.addFile(unreadable.last());
                        EXPECT_TRUE(goneOnceAdded(unreadable.last()));
                        log << " " << QFileInfo(unreadable.last()).fileName().toStdString();
                    }
                }
                log << "; ";
                messages.clear();
                giveFiles(ids, byStart);
                w->readForThumbnails(ids);
                // Each file it cannot read leaves, named in a message of its
                // own; the photo joins as any photo added does.
                for (const QString &path : unreadable)
                    EXPECT_EQ(messages.filter(QStringLiteral("Unable to load '%1': ").arg(path)).size(), 1)
                        << path.toStdString() << " in the messages: " << messages.join(" | ").toStdString();
                EXPECT_EQ(messages.size(), unreadable.size()) << messages.join(" | ").toStdString();
                if (withPhoto)
                    joins(ids.at(photoAt), size, false);
                break;
            }
            case Thumbnail: {
                const int id = sorted(model.selected).value(0, shown);
                log << "thumbnail " << id << " drawn; ";
                w->thumbnailDrawn(id, host.images.value(id).bounds);
                break;
            }
            case Spoil: { // a setting's or a preset's file of the user's goes bad or away, then it is chosen
                // A plan's preset (option 1) or setting, or one drawn.
                QStringList settings = model.userSettings.keys();
                QStringList presets = model.userPresets.keys();
                if (!forced.saved.isEmpty()) {
                    const bool plannedPreset = forced.option == 1;
                    settings = plannedPreset ? QStringList() : QStringList{forced.saved};
                    presets = plannedPreset ? QStringList{forced.saved} : QStringList();
                    if (!(plannedPreset ? model.userPresets : model.savedSettings).contains(forced.saved) ||
                        (!plannedPreset && !model.userSettings.contains(forced.saved))) {
                        log << "spoil '" << forced.saved.toStdString() << "' (gone); ";
                        break;
                    }
                }
                if (settings.isEmpty() && presets.isEmpty()) {
                    log << "spoil (none left); ";
                    break;
                }
                const int which = pick(settings.size() + presets.size());
                const bool isPreset = which >= settings.size();
                const QString name = isPreset ? presets.at(which - settings.size()) : settings.at(which);
                QTreeWidgetItem *item = isPreset ? nullptr : findItem(w->userTree(), name);
                // The menu as it was filled before the file went bad.
                const QString reference = presetEntry(true, name.toStdString());
                QAction *entry = isPreset ? findPreset(*w->sizePresetBox()->presetsMenu(), reference) : nullptr;
                if (!item && !entry) {
                    ADD_FAILURE() << "'" << name.toStdString() << "' is not listed, though its file was not spoilt";
                    break;
                }
                const QString path = isPreset ? presetFolder() + QLatin1Char('/') +
                                                    fileBase(std::string(), name.toStdString()) + QStringLiteral(".f1s")
                                              : item->data(0, Qt::UserRole).toString();
                model.spoilt.insert(isPreset ? path
                                             : filterFolder() + QLatin1Char('/') +
                                                   fileBase(model.userSettings.value(name), name.toStdString()) +
                                                   QStringLiteral(".f1s"));
                const char *const ways[] = {"garbage", "deleted", "a folder", "unreadable"};
                const int way = pick(::geteuid() == 0 ? 3 : 4);
                log << "spoil " << (isPreset ? "preset '" : "'") << name.toStdString() << "' (" << ways[way]
                    << ") and choose it; ";
                QFile::remove(path);
                bool spoilt = true;
                if (way == 0)
                    spoilt = writeBytes(path, QByteArray("<setting bfxml_version=\"1\"><parameters>"));
                else if (way == 2)
                    spoilt = QDir().mkpath(path);
                else if (way == 3)
                    spoilt = writeBytes(path, QByteArray("unreadable")) && QFile::setPermissions(path, {});
                ASSERT_TRUE(spoilt) << path.toStdString();
                std::vector<UserMessage> messages;
                const UserMessagePresenter previous = setUserMessagePresenter([&](const UserMessage &m) {
                    messages.push_back(m);
                    return m.defaultAnswer();
                });
                if (isPreset) {
                    entry->trigger();
                    model.userPresets.remove(name);
                } else {
                    clickTreeItem(w->userTree(), name);
                    model.userSettings.remove(name);
                }
                setUserMessagePresenter(previous);
                EXPECT_EQ(messages.size(), 1u) << "messages after '" << name.toStdString() << "' was chosen";
                EXPECT_TRUE(!messages.empty() && messages.front().text.contains(path))
                    << "no message names " << path.toStdString();
                EXPECT_FALSE(isPreset ? bool(findPreset(*w->sizePresetBox()->presetsMenu(), reference))
                                      : bool(findItem(w->userTree(), name)))
                    << "'" << name.toStdString() << "' is still listed";
                break;
            }
            }
            const std::string actionText = log.str().substr(logStart);

            // A photo handed over during a dialog without a modal widget:
            // the window may show it once the dialog is done (the photos'
            // values are checked all the same).
            if (handedOver >= 0 && host.currentImageID() == handedOver) {
                log << "(photo " << handedOver << " shown after the dialog) ";
                model.shown = handedOver;
                model.lastSwitch = handedOverAt;
            }

            // Crops: drawn, given, kept while the proportions stay, else
            // centred anew.
            for (auto it = model.photos.begin(); it != model.photos.end(); ++it) {
                const int id = it.key();
                it.value().settleCrop(drawnCrops.contains(id) ? &drawnCrops[id] : nullptr,
                                      givenCuts.contains(id) ? &givenCuts[id] : nullptr);
            }

            // Names: given, or kept with the mark each changed photo's
            // values now call for. An undo or a redo gave back both.
            if (!undoOrRedo) {
                for (auto it = model.photos.begin(); it != model.photos.end(); ++it) {
                    if (namings.contains(it.key()))
                        it.value().take(namings.value(it.key()));
                    else if (before.contains(it.key()) && photoChanged(before.value(it.key()), it.value()))
                        it.value().remark();
                }
            }

            // An action that changes a photo is one step; one that changes
            // none is none. A setting or preset loaded, Reset All Controls
            // and a paste change the photos they name, also where they
            // leave their values as they were; saves, renames, moves and
            // deletes of settings and presets change no photo. A step
            // takes back the name and the mark of each photo it renamed
            // too.
            if (!undoOrRedo) {
                const bool names = action == LoadSetting || action == ResetAll || action == Paste;
                Step recorded;
                for (auto it = model.photos.cbegin(); it != model.photos.cend(); ++it)
                    if (before.contains(it.key()) &&
                        (photoChanged(before.value(it.key()), it.value()) ||
                         (names && labelSurelyChanged(before.value(it.key()), it.value()))))
                        recorded.insert(it.key(), qMakePair(before.value(it.key()), it.value()));
                if (!recorded.isEmpty())
                    for (auto it = model.photos.cbegin(); it != model.photos.cend(); ++it)
                        if (before.contains(it.key()) && labelChanged(before.value(it.key()), it.value()))
                            recorded.insert(it.key(), qMakePair(before.value(it.key()), it.value()));
                if (!recorded.isEmpty()) {
                    for (; model.undone > 0; --model.undone)
                        model.steps.removeLast();
                    model.steps.append(recorded);
                    // The window keeps one state more than there are steps
                    // to undo; the steps a redo could reach are dropped.
                    EXPECT_TRUE(w->undoPosition() == 0 && w->undoSteps() == stepsBefore - positionBefore + 1)
                        << "seed " << seed << ", step " << step << " [" << actionText << "] changed photos"
                        << idsText(recorded.keys()) << ", and the window recorded no undo step of its own: "
                        << log.str();
                } else {
                    EXPECT_TRUE(w->undoSteps() == stepsBefore && w->undoPosition() == positionBefore)
                        << "seed " << seed << ", step " << step << " [" << actionText
                        << "] changed no photo, and the window recorded an undo step: " << log.str();
                }
            }

            if (verbose) {
                std::cerr << "step " << step << " " << actionText << " undo " << w->undoPosition() << "/"
                          << w->undoSteps() << " (model " << model.undone << "/" << model.steps.size() << ") shown "
                          << host.currentImageID() << " (model " << model.shown << ") selected"
                          << idsText(sorted(w->list()->selectedFileIndices())) << " (model"
                          << idsText(sorted(model.selected)) << ")\n";
                for (auto it = model.photos.cbegin(); it != model.photos.cend(); ++it)
                    std::cerr << "   photo " << it.key() << " (" << it.value().own.width() << "x"
                              << it.value().own.height() << "): "
                              << (host.images.contains(it.key()) ? effectOf(it.key()) : Effect()) << ", "
                              << host.parameters(it.key()).doubleValue(K::ResizedResolution) << " ppi, preset '"
                              << host.parameters(it.key()).value(K::DocumentSize).toString().toStdString()
                              << "'; expected "
                              << it.value() << "\n";
            }
            check("step " + std::to_string(step) + " [" + actionText + "]");
        }
        window.reset();
        if (failed()) {
            ++failedSequences;
            ADD_FAILURE() << "sequence with seed " << seed << " failed: " << log.str();
            if (!all)
                return;
        }
    }
    if (all)
        std::cerr << failedSequences << " of " << sequences << " sequences failed\n";
}

TEST_F(BatchSequencesTest, EveryPhotoGetsTheSizeTheRuleGivesIt)
{
    const unsigned seed = unsigned(qEnvironmentVariableIntValue("AMPLIRO_BATCH_SEED"));
    // AMPLIRO_BATCH_COUNT=n replays n sequences from the seed, in one run.
    const int sequences = seed ? std::max(1, qEnvironmentVariableIntValue("AMPLIRO_BATCH_COUNT")) : kSequences;
    runSequences(seed ? seed : 1000u, sequences, seed && qEnvironmentVariableIsSet("AMPLIRO_BATCH_VERBOSE"),
                 qEnvironmentVariableIsSet("AMPLIRO_BATCH_ALL"));
}

// Sequences that once failed, run on their own beside the sweep: a cut
// dragged against the picture's top edge, saved and loaded again (59996);
// a preset of the user's renamed while other photos hold a setting of the
// user's of the same name (60511, 61689).
class BatchSequenceSeedTest : public BatchSequencesTest, public ::testing::WithParamInterface<unsigned>
{
};

TEST_P(BatchSequenceSeedTest, EveryPhotoGetsTheSizeTheRuleGivesIt)
{
    runSequences(GetParam(), 1, false, false);
}

INSTANTIATE_TEST_SUITE_P(Seeds, BatchSequenceSeedTest, ::testing::Values(59996u, 60511u, 61689u),
                         [](const ::testing::TestParamInfo<unsigned> &info) {
                             return "Seed" + std::to_string(info.param);
                         });
