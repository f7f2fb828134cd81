// "Settings Properties", the dialog that Save opens, on a real photograph
// with keys and clicks through the X server: Return does what OK does and
// Escape what Cancel does. The program runs this under LANG=C and under
// English (en_US.UTF-8).
#include "app/ImageIO.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/settings/EditSettingsDlg.h"
#include "PhotographWindowTest.h"
#include "WindowDriving.h"

#include <QApplication>
#include <QDirIterator>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace K = ParameterKey;

namespace {

constexpr std::uint32_t kTab = 0xff09;

class SettingsPropertiesKeysTest : public PhotographWindowTest
{
protected:
    void SetUp() override
    {
        PhotographWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        photo = photoFrom(water, QStringLiteral("water.jpg"), QSize(1680, 1050));
    }

    // Clicks Save; once the dialog has the keyboard in its name, types name
    // over the name shown and then the key. The dialog's result, or -1
    // when it did not open or stayed open.
    int saveWithKey(QPushButton *save, const QString &name, std::uint32_t key)
    {
        int outcome = -1;
        bool typed = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<EditSettingsDlg *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || !dialog->isActiveWindow() || !dialog->nameEdit->hasFocus())
                return;
            answer.stop();
            QObject::connect(dialog, &QDialog::finished, [&](int result) { outcome = result; });
            // The dialog opens with the name selected: typing replaces it.
            x.typeText(name);
            if (!QTest::qWaitFor([&] { return dialog->nameEdit->text() == name; }, kWaitMs))
                return;
            const QString shot = screenshotPath(QStringLiteral("settings-properties-%1.png")
                                                    .arg(key == KeySym::Return ? QStringLiteral("return")
                                                                               : QStringLiteral("escape")));
            if (!shot.isEmpty())
                dialog->grab().save(shot);
            typed = true;
            x.typeKey(key);
        });
        answer.start(20);
        click(save);
        const bool ended = QTest::qWaitFor([&] { return outcome != -1; }, kWaitMs);
        answer.stop();
        EXPECT_TRUE(typed) << "the dialog did not open with the keyboard in its name";
        EXPECT_TRUE(ended) << "the dialog stayed open";
        if (!ended)
            if (auto *dialog = qobject_cast<EditSettingsDlg *>(QApplication::activeModalWidget()))
                dialog->reject();
        return outcome;
    }

    // The text of the saved setting file whose text holds name; empty when
    // none does.
    QString settingNamed(const QString &name)
    {
        QDirIterator files(env.path(), {QStringLiteral("*.f1s")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QByteArray text = bytesOf(files.next());
            if (text.contains(name.toUtf8()))
                return QString::fromUtf8(text);
        }
        return QString();
    }

    QString photo;
};

// Width 3000 typed, Save: a name and Escape close the dialog as Cancel does,
// and nothing is saved; a name and Return save the setting as OK does, with
// that width. OK then saves the photograph 3000 pixels wide.
TEST_F(SettingsPropertiesKeysTest, ReturnIsOkAndEscapeIsCancel)
{
    std::cout << "locale " << QLocale().name().toStdString() << "\n";
    Arguments args({photo});
    StandaloneHostApplication app(args.argc, args.argv());
    bool clickedOk = false;
    QString saved;
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForPreview(window);
            auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
            auto *save = window->findChild<QPushButton *>(QStringLiteral("saveButton"));
            ASSERT_TRUE(width && save);
            typeOver(width, QStringLiteral("3000"));
            x.typeKey(kTab);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return GeneralFilter::instance()->parameters().doubleValue(K::Width) == 3000; }, kWaitMs));

            EXPECT_EQ(saveWithKey(save, QStringLiteral("Not kept"), KeySym::Escape), int(QDialog::Rejected));
            EXPECT_TRUE(settingNamed(QStringLiteral("Not kept")).isEmpty()) << "saved on Escape";
            ASSERT_TRUE(window->isVisible());

            EXPECT_EQ(saveWithKey(save, QStringLiteral("Wide"), KeySym::Return), int(QDialog::Accepted));
            saved = settingNamed(QStringLiteral("Wide"));
            ASSERT_TRUE(window->isVisible()) << "Return went on to the window's OK";
            window->activateWindow();
            ASSERT_TRUE(waitForActiveWindow(window));
            clickedOk = true;
            click(window->findChild<QPushButton *>(QStringLiteral("okButton")));
        }),
        kRunWatchdogMs);
    ASSERT_TRUE(clickedOk);
    EXPECT_EQ(result.code, 0);
    ASSERT_FALSE(saved.isEmpty()) << "Return saved nothing";
    const QString widthParameter = QStringLiteral("<param keyid=\"%1\">").arg(quint32(K::Width));
    const int at = saved.indexOf(widthParameter);
    ASSERT_GE(at, 0) << saved.toStdString();
    EXPECT_EQ(saved.mid(at + widthParameter.size()).section(QLatin1Char('<'), 0, 0).toDouble(), 3000);
    EXPECT_EQ(ImageIO::readImageSize(photo), QSize(3000, 1050));
}

} // namespace

#endif
