// Every setting shipped with the program, loaded in the window on a batch of
// three photos (landscape, portrait, square) that are at their own size,
// gives each photo the output size that the program gives it without a
// window (ampliro -no-ui -s:FILE) from the same file.
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "engine/pipeline/RenderStageContext.h"
#include "params/ParameterKeys.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ThumbnailWidget.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "ui/window/AmpliroDialog.h"
#include "programs/ProgramSandbox.h"
#include "ImageListHost.h"
#include "WindowTestSupport.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace {

class ShippedSettingsWindow : public AmpliroDialog
{
public:
    ShippedSettingsWindow()
    {
        m_firstStepDelay = std::numeric_limits<int>::max() / 2;
        m_secondStepDelay = std::numeric_limits<int>::max() / 2;
    }
    MultipleThumbnailsWidget *list() const { return m_batchList; }
    SettingsTreeWidget *factoryTree() const { return m_factoryTree; }
    SettingsTreeWidget *userTree() const { return m_userTree; }
    QPushButton *okButton() const { return m_okButton; }
};

// A shipped setting file and the way it reaches the window: the factory
// tree lists the factory folder (the product window keeps that tree hidden
// and loads its settings by selecting them, as for Reset All Controls); a
// user who wants one of them, or a file of resources/settings, copies it
// into the user settings folder and clicks it in the User Settings tree.
struct Shipped
{
    QString path;
    bool factory;
};

QList<Shipped> shippedSettings()
{
    QList<Shipped> all;
    const QString factory = QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/appdata/Brindle Fox/Ampliro 3/Ampliro");
    for (const QFileInfo &file : QDir(factory).entryInfoList({QStringLiteral("*.f1s")}, QDir::Files, QDir::Name)) {
        all.append({file.absoluteFilePath(), true});
        all.append({file.absoluteFilePath(), false});
    }
    const QString settings = QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/settings");
    for (const QFileInfo &file : QDir(settings).entryInfoList({QStringLiteral("*.f1s")}, QDir::Files, QDir::Name))
        all.append({file.absoluteFilePath(), false});
    return all;
}

const QList<QSize> photoSizes{{96, 64}, {64, 96}, {80, 80}};

std::string sizeText(const QSize &size)
{
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

class ShippedSettingsTest : public WindowWithSettingFilesTest<ShippedSettingsWindow, ImageListHost>
{
protected:
    // The sizes of the photos after the program without a window enlarged
    // them with the file: empty sizes when it failed.
    QList<QSize> programSizes(const QString &setting)
    {
        programs::ProgramSandbox sandbox;
        if (!sandbox.isValid())
            return {};
        QStringList arguments{QStringLiteral("-no-ui"), QStringLiteral("-s:") + setting};
        QStringList names;
        for (int i = 0; i < photoSizes.size(); ++i) {
            QImage photo(photoSizes.at(i), QImage::Format_RGB32);
            photo.fill(QColor(40 * i + 60, 120, 200 - 40 * i));
            const QString name = QStringLiteral("photo%1.jpg").arg(i);
            if (!photo.save(sandbox.path(name), "JPG"))
                return {};
            names << name;
        }
        const programs::ProgramRun run = sandbox.run(arguments + names);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        QList<QSize> sizes;
        for (const QString &name : names)
            sizes << QImageReader(sandbox.path(name)).size();
        return sizes;
    }

    // The sizes the window gives the photos when the setting is clicked in
    // its tree and the run is accepted.
    QList<QSize> windowSizes(const Shipped &setting)
    {
        host.images.clear();
        host.current = -1;
        host.nextId = 0;
        QList<int> ids;
        for (const QSize &size : photoSizes)
            ids << host.add(size.width(), size.height());
        QString path = setting.path;
        if (!setting.factory) {
            const QString folder = GeneralFilter::instance()->UserSettingsFolder() + QStringLiteral("/Ampliro");
            QDir(folder).removeRecursively();
            if (!QDir().mkpath(folder))
                return {};
            path = folder + QLatin1Char('/') + QFileInfo(setting.path).fileName();
            if (!QFile::copy(setting.path, path))
                return {};
        }

        window.reset(new ShippedSettingsWindow);
        window->InitializeUI();
        window->resize(1200, 800);
        // Nothing is checked in the preview and the navigator.
        for (QWidget *picture : std::initializer_list<QWidget *>{window->findChild<PreviewView *>(),
                                                                 window->findChild<ThumbnailWidget *>()})
            if (picture)
                picture->hide();
        window->show();
        window->activateWindow();
        EXPECT_TRUE(waitForActiveWindow(window.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->list() && window->list()->count() == ids.size(); }));
        // Every photo is selected at start, and the one shown is at its own
        // size.
        EXPECT_EQ(window->list()->selectedFileIndices().size(), ids.size());

        SettingsTreeWidget *tree = setting.factory ? window->factoryTree() : window->userTree();
        QTreeWidgetItem *item = nullptr;
        for (QTreeWidgetItem *candidate : tree->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive))
            if (candidate->childCount() == 0 &&
                QFileInfo(candidate->data(0, Qt::UserRole).toString()).canonicalFilePath() ==
                    QFileInfo(path).canonicalFilePath())
                item = candidate;
        if (!item) {
            ADD_FAILURE() << "the tree does not list " << path.toStdString();
            return {};
        }
        if (setting.factory) {
            tree->SetCurrentSetting(item->parent() ? item->parent()->text(0) : QString(), item->text(0), true, false,
                                    false);
        } else {
            if (item->parent())
                item->parent()->setExpanded(true);
            tree->scrollToItem(item);
            tree->setCurrentItem(nullptr);
            tree->clearSelection();
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(item).center());
        }
        QTest::mouseClick(window->okButton(), Qt::LeftButton);

        QList<QSize> sizes;
        for (const int id : ids) {
            QSize out;
            GeneralFilter::instance()->filter()->outputSize(RenderModeFinal, host.parameters(id),
                                                            photoSizes.at(ids.indexOf(id)), out);
            sizes << out;
        }
        window.reset();
        return sizes;
    }
};

} // namespace

TEST_F(ShippedSettingsTest, EachGivesThePhotosInTheWindowTheSizeTheProgramGivesWithoutAWindow)
{
    const QList<Shipped> settings = shippedSettings();
    ASSERT_GE(settings.size(), 5);
    for (const Shipped &setting : settings) {
        SCOPED_TRACE(setting.path.toStdString() + (setting.factory ? " (factory tree)" : " (user's copy)"));
        const QList<QSize> expected = programSizes(setting.path);
        ASSERT_EQ(expected.size(), photoSizes.size());
        const QList<QSize> got = windowSizes(setting);
        ASSERT_EQ(got.size(), photoSizes.size());
        for (int i = 0; i < photoSizes.size(); ++i) {
            const QSize &photo = photoSizes.at(i);
            EXPECT_EQ(sizeText(got.at(i)), sizeText(expected.at(i)))
                << "the " << sizeText(photo) << " photo: the window gives " << sizeText(got.at(i))
                << ", the program without a window " << sizeText(expected.at(i));
        }
    }
}
