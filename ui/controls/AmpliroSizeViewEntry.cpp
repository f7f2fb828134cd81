// Size view: the entry of a typed width, height or resolution. A value is
// taken as a whole when its entry ends, or refused with the reason shown
// over the resize report.
#include "ui/controls/AmpliroSizeView.h"

#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "app/TextAsWritten.h"
#include "ui/controls/AmpliroDoubleValidator.h"
#include "ui/controls/AmpliroResizeReportView.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/LiveFilter.h"
#include "ui/controls/SizeFieldText.h"
#include "ui/controls/SizeLineEdit.h"

#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace SizeFieldText;

namespace {

// Why no file named like outputName can hold width x height pixels; empty
// when one can. The same check refuses such a size before a render.
QString outputRefusal(const QString &outputName, double width, double height)
{
    try {
        ImageIO::checkOutputSize(outputName, width, height);
    } catch (const ImageIOException &e) {
        return e.message();
    }
    return QString();
}

// A long text in a message is told by its start.
QString abridged(const QString &text)
{
    constexpr int longest = 16;
    return text.size() > longest ? text.left(longest - 1) + QChar(0x2026) : text;
}

} // namespace

QString AmpliroSizeView::sizeRefusal(const AmpliroSizeModel &trial) const
{
    // The limit alone: the output's size in pixels is no number the user
    // typed.
    const QString limit = ImageIO::outputSizeLimit(outputName(), trial.widthPixels(), trial.heightPixels());
    if (!limit.isEmpty())
        return limit.left(1).toUpper() + limit.mid(1) + QLatin1Char('.');
    const QString refusal = outputRefusal(outputName(), trial.widthPixels(), trial.heightPixels());
    if (!refusal.isEmpty())
        return refusal;
    if (trial.widthPixels() < ImageSize::minimumPixels || trial.heightPixels() < ImageSize::minimumPixels)
        return tr("A side of the output needs at least %1 pixels.").arg(ImageSize::minimumPixels);
    return QString();
}

QString AmpliroSizeView::refusalShown() const
{
    return m_refusalLabel->text();
}

void AmpliroSizeView::showRefusal(SizeLineEdit *field, const QString &refusal)
{
    const QString &tip = field == m_widthEdit ? m_widthTip : field == m_heightEdit ? m_heightTip : m_resolutionTip;
    field->setToolTip(refusal.isEmpty() ? tip : textAsWritten(refusal));
    m_refusalLabel->setText(refusal);
    placeRefusal();
    m_refusalLabel->setVisible(!refusal.isEmpty());
    m_report->setVisible(refusal.isEmpty());
}

void AmpliroSizeView::placeRefusal()
{
    const QRect room = m_report->geometry();
    const int height = std::max(room.height(), m_refusalLabel->heightForWidth(room.width()));
    m_refusalLabel->setGeometry(room.left(), room.top(), room.width(), height);
}

bool AmpliroSizeView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_report && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeRefusal();
    return ParameterControl::eventFilter(watched, event);
}

QString AmpliroSizeView::shownValue(const SizeLineEdit *field) const
{
    if (field == m_resolutionEdit)
        return resolutionText();
    return FormatSizeValue(field == m_widthEdit ? m_model.widthValue() : m_model.heightValue());
}

QString AmpliroSizeView::unitText(const SizeLineEdit *field) const
{
    return field == m_resolutionEdit ? m_resolutionUnitBox->itemText(m_model.resolutionUnits())
                                     : m_unitBox->itemText(m_model.units());
}

QString AmpliroSizeView::withUnit(const SizeLineEdit *field, const QString &number) const
{
    // One point, one pixel/cm: the unit names one where the number is 1.
    if (number.trimmed() == QLatin1String("1")) {
        const QString singular = field == m_resolutionEdit
                                     ? QStringList{tr("pixel/in"), tr("pixel/cm")}.value(m_model.resolutionUnits())
                                     : QStringList{tr("pixel"), tr("percent"), tr("inch"), tr("cm"), tr("mm"),
                                                   tr("point"), tr("pica")}
                                           .value(m_model.units());
        if (!singular.isEmpty())
            return number.trimmed() + QLatin1Char(' ') + singular;
    }
    return abridged(number) + QLatin1Char(' ') + unitText(field);
}

AmpliroSizeView::Refusal AmpliroSizeView::refusalOf(const SizeLineEdit *field, const QString &typed) const
{
    // Spaces around the number change nothing.
    const QString text = typed.trimmed();
    const QString name = field == m_widthEdit ? tr("width") : field == m_heightEdit ? tr("height") : tr("resolution");
    // Text that is no number is refused as a whole, shown as typed; none of
    // these can become a number by typing on.
    const QString shown = abridged(text);
    switch (formOf(text)) {
    case Form::Number:
        break;
    case Form::NoDigits:
        return {tr("The %1 needs a number.").arg(name), true};
    case Form::Sign:
        return {tr("%1 is refused: the %2 takes no sign; type the number alone.").arg(shown, name)};
    case Form::Comma: {
        // A comma is the decimal point in some languages and separates
        // thousands in others: read either way, it could take a value the
        // user did not mean. What is offered instead is an entry the field
        // takes.
        const auto *validator = qobject_cast<const QDoubleValidator *>(field->validator());
        const int decimals = validator ? validator->decimals() : 2;
        QString withStop = shown;
        withStop.replace(QLatin1Char(','), QLatin1Char('.'));
        // 1.000 is 1, 2.50 is 2.5: zeros after the point say nothing.
        if (withStop.contains(QLatin1Char('.'))) {
            while (withStop.endsWith(QLatin1Char('0')))
                withStop.chop(1);
            if (withStop.endsWith(QLatin1Char('.')))
                withStop.chop(1);
        }
        const bool decimalTaken = shown.count(QLatin1Char(',')) == 1 && formOf(withStop) == Form::Number &&
                                  AmpliroDoubleValidator::decimalsOf(withStop) <= decimals;
        QString without = shown;
        without.remove(QLatin1Char(','));
        // "1,000" and "12,500" read as thousands as readily as decimals:
        // both numbers it may mean are offered.
        static const QRegularExpression thousands(QStringLiteral("^\\d{1,3}(,\\d{3})+$"));
        if (thousands.match(shown).hasMatch()) {
            if (decimalTaken)
                return {tr("%1 is refused: a comma is not taken. Type %2 for the number in thousands, or %3 "
                           "for the decimal number.")
                            .arg(shown, without, withStop)};
            return {tr("%1 is refused: a comma is not taken. Type thousands without a separator (%2).")
                        .arg(shown, without)};
        }
        if (decimalTaken)
            return {tr("%1 is refused: a comma is not taken. Type the decimal point as a full stop (%2).")
                        .arg(shown, withStop)};
        if (shown.count(QLatin1Char(',')) == 1 && formOf(withStop) == Form::Number) {
            if (decimals == 0)
                return {tr("%1 is refused: a comma is not taken, and %2 take no decimals.").arg(shown, unitText(field))};
            return {tr("%1 is refused: a comma is not taken, and %2 take at most %3 decimals.")
                        .arg(shown, unitText(field), QString::number(decimals))};
        }
        return {tr("%1 is refused: a comma is not taken. Type the decimal point as a full stop, and "
                   "thousands without a separator.")
                    .arg(shown)};
    }
    case Form::Exponent: {
        bool ok = false;
        const double value = QLocale::c().toDouble(text, &ok);
        if (ok && std::isfinite(value) && std::abs(value) < 1e15)
            return {tr("%1 is refused: type the number in full (%2), without an exponent.")
                        .arg(shown, numberText(value, 6))};
        return {tr("%1 is refused: type the number in full, without an exponent.").arg(shown)};
    }
    case Form::Letters:
        return {tr("%1 is refused: letters are not taken; type the number alone (the unit is chosen "
                   "in the list beside it).")
                    .arg(shown)};
    case Form::InnerSpaces:
        return {tr("%1 is refused: a number has no spaces inside.").arg(shown)};
    case Form::OtherCharacters:
        return {tr("%1 is refused: only the digits 0 to 9 and a full stop are taken.").arg(shown)};
    case Form::FullStops:
        return {tr("%1 is refused: a number has one full stop at most.").arg(shown)};
    }
    const auto *validator = qobject_cast<const QDoubleValidator *>(field->validator());
    const int decimals = validator ? validator->decimals() : 2;
    if (AmpliroDoubleValidator::decimalsOf(text) > decimals) {
        const QString unit = unitText(field);
        const QString typed = withUnit(field, text);
        if (decimals == 0)
            return {tr("%1 is refused: %2 take no decimals.").arg(typed, unit)};
        if (decimals == 1)
            return {tr("%1 is refused: %2 take at most one decimal.").arg(typed, unit)};
        return {tr("%1 is refused: %2 take at most %3 decimals.").arg(typed, unit, QString::number(decimals))};
    }
    return field == m_resolutionEdit ? resolutionRefusal(text) : sideRefusal(field == m_widthEdit, text);
}

AmpliroSizeView::Refusal AmpliroSizeView::sideRefusal(bool width, const QString &text) const
{
    const SizeLineEdit *field = width ? m_widthEdit : m_heightEdit;
    const double value = readNumber(text);
    // The model takes a size only as typed and only when the output can be
    // written: tried on a copy, which moves the linked side as well.
    AmpliroSizeModel trial(m_model);
    if (width)
        trial.setWidthValue(value, false);
    else
        trial.setHeightValue(value, false);
    if (sizeRefusal(trial).isEmpty() && keptExactly(width ? trial.widthValue() : trial.heightValue(), value))
        return {};

    // The pixels of this side that the output can take, the link moving
    // the other side: an interval, found by halving from a size it takes.
    const auto takes = [&](double pixels) {
        AmpliroSizeModel probe(m_model);
        if (width)
            probe.setWidthPixels(pixels, false);
        else
            probe.setHeightPixels(pixels, false);
        return pixels >= ImageSize::minimumPixels && pixels <= ImageSize::maximumPixels &&
               sizeRefusal(probe).isEmpty();
    };
    const ImageSize side = width ? m_model.widthSize() : m_model.heightSize();
    // The typed value in pixels, before any clamp: the unit is a factor.
    const double pixelsPerUnit = side.value() > 0 ? side.pixels() / side.value() : 1.0;
    const double typedPixels = value * pixelsPerUnit;
    const int decimals = decimalsFor(m_model.units());
    const QString typed = withUnit(field, text);
    const QString name = width ? tr("width") : tr("height");
    const QString tooFew = tr("A side of the output needs at least %1 pixels.").arg(ImageSize::minimumPixels);
    double inside = side.pixels();
    if (!takes(inside))
        inside = ImageSize::minimumPixels;
    if (!takes(inside)) {
        const QString why = sizeRefusal(trial);
        return {tr("%1 is refused: %2").arg(typed, why.isEmpty() ? tooFew : why)};
    }
    // Halving between a size taken and one refused, to the edge of the
    // sizes taken.
    const auto edge = [&](double taken, double refused) {
        for (int i = 0; i < 64; ++i) {
            const double middle = (taken + refused) / 2;
            (takes(middle) ? taken : refused) = middle;
        }
        return taken;
    };
    if (typedPixels < inside) {
        const double least = takes(ImageSize::minimumPixels) ? ImageSize::minimumPixels
                                                             : edge(inside, ImageSize::minimumPixels);
        const QString shown = withUnit(field, numberText(roundedUp(least / pixelsPerUnit, decimals), decimals));
        return {tr("%1 is too small: the %2 is at least %3 here. %4").arg(typed, name, shown, tooFew), true};
    }
    const double most = takes(ImageSize::maximumPixels) ? ImageSize::maximumPixels
                                                        : edge(inside, ImageSize::maximumPixels);
    // Why: what refuses the first whole pixel past that edge, the other
    // side following.
    QString why;
    if (most < ImageSize::maximumPixels) {
        AmpliroSizeModel past(m_model);
        if (width)
            past.setWidthPixels(std::floor(most) + 1, false);
        else
            past.setHeightPixels(std::floor(most) + 1, false);
        why = sizeRefusal(past);
    }
    if (why.isEmpty())
        why = tr("A side of the output has at most %1 pixels.").arg(ImageSize::maximumPixels);
    const QString shown = withUnit(field, numberText(roundedDown(most / pixelsPerUnit, decimals), decimals));
    return {tr("%1 is too large: the %2 is at most %3 here. %4").arg(typed, name, shown, why)};
}

AmpliroSizeView::Refusal AmpliroSizeView::resolutionRefusal(const QString &text) const
{
    const double value = readNumber(text);
    const auto *range = qobject_cast<const QDoubleValidator *>(m_resolutionEdit->validator());
    const QString typed = withUnit(m_resolutionEdit, text);
    if (range && value < range->bottom())
        return {tr("%1 is too small: the resolution is at least %2.")
                    .arg(typed, withUnit(m_resolutionEdit, numberText(range->bottom(), 1))),
                true};
    if (range && value > range->top())
        return {tr("%1 is too large: the resolution is at most %2.")
                    .arg(typed, withUnit(m_resolutionEdit, numberText(range->top(), 1)))};
    // In a physical unit the sizes keep their values and their pixels
    // follow the resolution: the output must still be written. With no
    // photo shown there is no output: the photo opened later starts at its
    // own size.
    AmpliroSizeModel trial(m_model);
    trial.setResolution(value, livePhotoShown());
    if (!keptExactly(trial.resolution(), value))
        return {tr("%1 is too small: the resolution is at least %2.")
                    .arg(typed, withUnit(m_resolutionEdit, numberText(range ? range->bottom() : 1.0, 1))),
                true};
    if (!livePhotoShown())
        return {};
    QString refusal = sizeRefusal(trial);
    if (!refusal.isEmpty())
        return {tr("%1 is refused: %2").arg(typed, refusal), trial.widthPixels() < ImageSize::minimumPixels ||
                                                                   trial.heightPixels() < ImageSize::minimumPixels};
    if (!keptExactly(trial.widthValue(), m_model.widthValue()) ||
        !keptExactly(trial.heightValue(), m_model.heightValue())) {
        // The clamp moved a side: it fell under 4 pixels or rose over the
        // program's limit.
        const bool under = trial.widthPixels() <= ImageSize::minimumPixels ||
                           trial.heightPixels() <= ImageSize::minimumPixels;
        return {tr("%1 is refused: %2")
                    .arg(typed, under ? tr("A side of the output needs at least %1 pixels.").arg(ImageSize::minimumPixels)
                                      : tr("A side of the output has at most %1 pixels.").arg(ImageSize::maximumPixels)),
                under};
    }
    return {};
}

void AmpliroSizeView::entryTyped(SizeLineEdit *field)
{
    // Said at once when no further typing can mend it; a new reason
    // replaces the one shown, and text on its way to a number clears it.
    const Refusal refusal = refusalOf(field, field->text());
    showRefusal(field, refusal.passing ? QString() : refusal.reason);
}

void AmpliroSizeView::entryEnded(SizeLineEdit *field)
{
    // Nothing typed since the field was last set: nothing to take.
    if (!field->isModified())
        return;
    const QString text = field->text().trimmed();
    const Refusal refusal = refusalOf(field, text);
    if (!refusal.isEmpty()) {
        // The parameters keep the last valid value, and the field shows it.
        field->refuseEntry(shownValue(field));
        showRefusal(field, refusal.reason);
        if (field == m_resolutionEdit)
            presetItemFollowsField();
        return;
    }
    showRefusal(field, QString());
    if (field == m_resolutionEdit)
        SetResolutionFromUI(text);
    else if (field == m_widthEdit)
        SetWidthFromUI(text);
    else
        SetHeightFromUI(text);
    // What the parameters now hold, in the form the field shows it ("05"
    // reads 5).
    field->showValue(shownValue(field));
    if (field == m_resolutionEdit)
        presetItemFollowsField();
}

void AmpliroSizeView::entryAbandoned(SizeLineEdit *field)
{
    field->showValue(shownValue(field));
    if (field == m_resolutionEdit)
        presetItemFollowsField();
    field->selectAll();
    showRefusal(field, QString());
}

void AmpliroSizeView::clearRefusals()
{
    for (SizeLineEdit *field : {m_heightEdit, m_widthEdit, m_resolutionEdit})
        showRefusal(field, QString());
}
