// What the settings-tree and preset tests share: a live filter over folders
// of their own, setting files written by our writer, and scripted answers to
// the message boxes, dialogs and folder choosers that the widgets ask.
#pragma once

#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "filter/SettingFileNames.h"
#include "ui/settings/EditSettingsDlg.h"
#include "ui/settings/ModalPrompts.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "FileBytes.h"
#include "ScopedEnvironment.h"
#include "ScopedUserSettings.h"
#include "WidgetTestApplication.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Every message box is recorded and answered from a queue (the box's default
// answer once the queue is empty); dialogs are handed to a script that fills
// them in (rejected when there is none); the folder chooser answers with the
// next queued folder.
class ScriptedPrompts
{
public:
    ScriptedPrompts()
    {
        m_previousPresenter = setUserMessagePresenter([this](const UserMessage &message) {
            messages.push_back(message);
            if (answers.empty())
                return message.defaultAnswer();
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
        m_previousRunner = setModalDialogRunner([this](QDialog &dialog) {
            ++dialogsRun;
            if (dialogScripts.empty())
                return int(QDialog::Rejected);
            auto script = std::move(dialogScripts.front());
            dialogScripts.pop_front();
            return script(dialog);
        });
        m_previousChooser = setFolderChooser([this](QWidget *, const QString &start) {
            folderStarts.push_back(start);
            if (folders.empty())
                return QString();
            const QString folder = folders.front();
            folders.pop_front();
            return folder;
        });
    }
    ~ScriptedPrompts()
    {
        setUserMessagePresenter(std::move(m_previousPresenter));
        setModalDialogRunner(std::move(m_previousRunner));
        setFolderChooser(std::move(m_previousChooser));
    }
    ScriptedPrompts(const ScriptedPrompts &) = delete;
    ScriptedPrompts &operator=(const ScriptedPrompts &) = delete;

    std::vector<UserMessage> messages;
    std::deque<int> answers;
    std::deque<std::function<int(QDialog &)>> dialogScripts;
    int dialogsRun = 0;
    std::deque<QString> folders;
    std::vector<QString> folderStarts;

private:
    UserMessagePresenter m_previousPresenter;
    ModalDialogRunner m_previousRunner;
    FolderChooser m_previousChooser;
};

// Fills the shown editor with real keys and clicks OK (or Cancel).
inline std::function<int(QDialog &)> editorAnswer(std::function<void(EditSettingsDlg &)> fill, bool ok = true)
{
    return [fill, ok](QDialog &dialog) {
        auto &editor = dynamic_cast<EditSettingsDlg &>(dialog);
        editor.show();
        if (!QTest::qWaitForWindowExposed(&editor))
            return int(QDialog::Rejected);
        if (fill)
            fill(editor);
        for (QPushButton *button : editor.findChildren<QPushButton *>()) {
            if (button->text() == (ok ? QStringLiteral("OK") : QStringLiteral("Cancel")))
                QTest::mouseClick(button, Qt::LeftButton);
        }
        return editor.result();
    };
}

// Replaces the text of a line edit as a user would.
inline void retype(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A live product filter whose factory root is <temp>/common/Brindle Fox/
// Ampliro 3 and whose user root is <temp>/user/Brindle Fox/Ampliro 3, with
// user settings of its own.
class LiveFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(userSettings.isValid());
        userEnv.reset(new ScopedEnvironment("XDG_DATA_HOME", temp.filePath(QStringLiteral("user")).toUtf8()));
        commonEnv.reset(new ScopedEnvironment(AppDataDirVariable, temp.filePath(QStringLiteral("common")).toUtf8()));
        if (makeFactoryRoot()) {
            ASSERT_TRUE(QDir().mkpath(factoryRoot()));
        }
        filter = GeneralFilter::create(nullptr, 0);
        ASSERT_TRUE(filter);
        live = GeneralFilter::instance();
    }
    void TearDown() override
    {
        destroyWidgets();
        GeneralFilter::destroy(filter);
    }
    // Widgets of the test are destroyed here, before the live filter.
    virtual void destroyWidgets() {}
    virtual bool makeFactoryRoot() const { return true; }

    QString factoryRoot() const { return temp.filePath(QStringLiteral("common/Brindle Fox/Ampliro 3")); }
    QString userRoot() const { return temp.filePath(QStringLiteral("user/Brindle Fox/Ampliro 3")); }
    QString factoryFolder() const { return factoryRoot() + QStringLiteral("/Ampliro"); }
    QString userFolder() const { return userRoot() + QStringLiteral("/Ampliro"); }

    // Writes a setting with one en_US entry and the values at path.
    static QString writeSettingAt(const QString &path, const QString &name, const QString &category,
                                  const QString &description, const std::vector<std::pair<int, QVariant>> &values,
                                  const QString &filterName)
    {
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        FilterParameters set;
        const QString locale = QStringLiteral("en_US");
        set.setValue(ParameterKey::LocalizedNames, QVariantMap{{locale, name}});
        set.setValue(ParameterKey::LocalizedCategories, QVariantMap{{locale, category}});
        set.setValue(ParameterKey::LocalizedDescriptions, QVariantMap{{locale, description}});
        for (const auto &value : values)
            set.setValue(value.first, value.second);
        EXPECT_TRUE(writeSettingFile(path, set, filterName));
        return path;
    }

    // A setting in folder under the file name the program gives it.
    static QString writeSetting(const QString &folder, const QString &name, const QString &category,
                                const QString &description = QString(),
                                const std::vector<std::pair<int, QVariant>> &values = {},
                                const QString &filterName = QStringLiteral("Ampliro"))
    {
        return writeSettingAt(folder + QLatin1Char('/') + settingFileName(category, name), name, category,
                              description, values, filterName);
    }

    QTemporaryDir temp;
    ScopedUserSettings userSettings;
    std::unique_ptr<ScopedEnvironment> userEnv;
    std::unique_ptr<ScopedEnvironment> commonEnv;
    IGeneralFilter *filter = nullptr;
    GeneralFilter *live = nullptr;
};
