// What the filter window remembers between runs (place, splitters, tab,
// split mode, the last accepted parameters) and its title.
#include "ui/window/FilterWindow.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "params/ParameterKeys.h"
#include "platform/FileNameCodec.h"
#include "platform/ProductInfo.h"
#include "platform/UserSettingsKeys.h"
#include "ui/window/ControlLayoutWidget.h"
#include "ui/window/WindowPlacement.h"

#include <QComboBox>
#include <QDataStream>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>

namespace K = ParameterKey;

namespace {

const QString LastModeKey = QStringLiteral("Last Mode");
const QString ScreensKey = QStringLiteral("screens");
const QString GeometryKey = QStringLiteral("geometry");
const QString PlaceKey = QStringLiteral("place");
const QString MainSplitKey = QStringLiteral("mainSplit");
const QString SettingsSplitKey = QStringLiteral("SettingsTabSplitter");
const QString LastTabKey = QStringLiteral("last tab");
const QString SplitModeKey = QStringLiteral("split mode");
const QString LastUsedKey = QStringLiteral("last used");

QString liveFilterName()
{
    const GeneralFilter *live = GeneralFilter::instance();
    return live && live->filter() ? live->filter()->name() : QString();
}

} // namespace

QByteArray FilterWindow::screensState()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    const QList<QScreen *> screens = QGuiApplication::screens();
    out << qint32(screens.size());
    for (const QScreen *screen : screens)
        out << screen->availableGeometry();
    return bytes;
}

bool FilterWindow::screensStillHold(const QByteArray &saved)
{
    QDataStream in(saved);
    qint32 count = 0;
    in >> count;
    // A value cut short or with a negative count counts as absent.
    if (in.status() != QDataStream::Ok || count < 0)
        return false;
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (count > screens.size())
        return false;
    for (int i = 0; i < count; ++i) {
        QRect rect;
        in >> rect;
        if (in.status() != QDataStream::Ok)
            return false;
        if (!screens.at(i)->availableGeometry().contains(rect))
            return false;
    }
    return true;
}

int FilterWindow::currentControlTab() const
{
    if (!m_controlPanel || m_controlPanel->isSingleColumn())
        return 0;
    return m_controlPanel->tabWidget()->currentIndex();
}

void FilterWindow::setCurrentControlTab(int index)
{
    if (m_controlPanel && !m_controlPanel->isSingleColumn())
        m_controlPanel->tabWidget()->setCurrentIndex(index);
}

void FilterWindow::SaveGeometry()
{
    QSettings settings;
    settings.beginGroup(UserSettingsKeys::FilterDialog);
    settings.setValue(ScreensKey, screensState());
    settings.setValue(GeometryKey, saveGeometry());
    // Where its frame lies and how large its own area is, once the window
    // manager has told the frame (the saved geometry above takes the
    // window's own area for its frame where it has not, and a window
    // placed by it opened a title bar lower at every start).
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && frameGeometry() != geometry())
        settings.setValue(PlaceKey, QRect(frameGeometry().topLeft(), size()));
    if (m_mainSplitter)
        settings.setValue(MainSplitKey, m_mainSplitter->saveState());
}

void FilterWindow::RestoreGeometry()
{
    resize(800, 600);
    move(100, 100);
    QSettings settings;
    settings.beginGroup(UserSettingsKeys::FilterDialog);
    // Only where every saved screen still holds its saved area.
    if (settings.contains(ScreensKey) && screensStillHold(settings.value(ScreensKey).toByteArray())) {
        if (settings.contains(GeometryKey))
            restoreGeometry(settings.value(GeometryKey).toByteArray());
        const QRect place = settings.value(PlaceKey).toRect();
        if (place.isValid() && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
            move(place.topLeft());
            resize(place.size());
        }
        // A division the user made is kept; without one the window divides
        // by its own rule.
        if (m_mainSplitter && m_mainSplitter->restoreState(settings.value(MainSplitKey).toByteArray()))
            m_defaultDivision = false;
    }
    // The default place may not fit a small screen, and a saved one may be
    // larger than the screen or lie partly beside it: the whole window
    // comes back on the screen it opens on.
    fitWindowOnScreen(this);
}

void FilterWindow::SaveWindowState(bool accepted)
{
    const QString filterName = liveFilterName();
    QSettings settings;
    settings.beginGroup(UserSettingsKeys::FilterDialog);
    if (accepted)
        settings.setValue(LastModeKey, filterName);
    SaveGeometry();
    if (m_settingsSplitter)
        settings.setValue(SettingsSplitKey, m_settingsSplitter->saveState());
    settings.beginGroup(filterName);
    if (m_controlPanel)
        settings.setValue(LastTabKey, currentControlTab());
    if (m_splitModeBox)
        settings.setValue(SplitModeKey, m_splitModeBox->currentIndex());
    if (accepted) {
        if (GeneralFilter *live = liveFilter()) {
            QString text;
            if (writeSettingToString(text, live->parameters()))
                settings.setValue(LastUsedKey, text);
        }
    }
}

void FilterWindow::RestoreWindowState()
{
    QSettings settings;
    settings.beginGroup(UserSettingsKeys::FilterDialog);
    const QString lastMode = settings.value(LastModeKey, liveFilterName()).toString();
    RestoreGeometry();
    if (m_settingsSplitter)
        m_settingsSplitter->restoreState(settings.value(SettingsSplitKey).toByteArray());
    settings.beginGroup(lastMode);
    if (m_controlPanel)
        setCurrentControlTab(settings.value(LastTabKey, 0).toInt());
    if (m_splitModeBox) {
        m_splitModeBox->setCurrentIndex(settings.value(SplitModeKey, 0).toInt());
        applySplitMode();
    }
    settings.endGroup();
    settings.endGroup();

    GeneralFilter *live = liveFilter();
    if (!live)
        return;
    if (ShouldLoadLastSettings()) {
        LoadLastSettings(lastMode);
        return;
    }
    // The host's own parameters for its image, with the modified mark they
    // carry.
    IHostAdapter *adapter = live->host();
    live->loadSetting(adapter->parameters(adapter->currentImageID()));
    const bool modified = live->parameters().boolValue(K::SettingModified);
    CopyCurrentParametersToControls();
    requestRedraw();
    live->parameters().setValue(K::SettingModified, modified);
    UpdateWindowTitle();
    AddStepToUndoStack();
    reselectActiveSetting(modified);
    noteShownSet();
}

void FilterWindow::UpdateWindowTitle()
{
    const GeneralFilter *live = liveFilter();
    const int filterId = live && live->filter() ? live->filter()->filterId() : 0;
    QString title = QStringLiteral("%1 %2 | %3")
                        .arg(ProductInfo::makerName(), ProductInfo::applicationName(),
                             ProductInfo::filterDisplayName(filterId));
    // Without a photo shown no setting is named: none is held by a photo.
    if (live && !showsNoPhoto()) {
        const FilterParameters &parameters = live->parameters();
        // Spelt as the messages spell them: a name that holds a character
        // drawn as nothing does not read as the name without it.
        const QString category = shownText(parameters.value(K::SettingCategory).toString());
        const QString name = shownText(parameters.value(K::SettingName).toString());
        if (!category.isEmpty())
            title += QStringLiteral(" | ") + category;
        if (!name.isEmpty())
            title += QStringLiteral(" | ") + name;
        if (parameters.boolValue(K::SettingModified))
            title += tr(" (modified)");
    }
    setWindowTitle(title);
}
