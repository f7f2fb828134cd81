// Assertion reports and fatal-error boxes.
#include "app/AssertionHandler.h"
#include "app/FatalErrorBox.h"
#include "app/QtAssertionHandler.h"
#include "app/UserMessage.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every message and answers from a script (Yes when it runs out).
class ScriptedMessages
{
public:
    explicit ScriptedMessages(std::vector<int> answers = {}) : m_answers(std::move(answers))
    {
        // The presenter keeps a pointer to this object, so the object must not move and must
        // outlive the boxes shown through it.
        m_previous = setUserMessagePresenter([this](const UserMessage &message) {
            shown.push_back(message);
            if (m_next < m_answers.size())
                return m_answers[m_next++];
            // The cast gives both returns of the lambda the same type, int, which its deduced
            // return type needs.
            return int(QMessageBox::Yes);
        });
    }
    ~ScriptedMessages() { setUserMessagePresenter(m_previous); }

    std::vector<UserMessage> shown;

private:
    std::vector<int> m_answers;
    std::size_t m_next = 0;
    UserMessagePresenter m_previous;
};

// The application object's side of a worker's report.
class ReportingApplication : public QCoreApplication
{
    Q_OBJECT
public:
    using QCoreApplication::QCoreApplication;

public slots:
    void BFAssertFailed(QString fileName, uint lineNumber, QString function, void *result)
    {
        ++delivered;
        // The temporary byte arrays live until the call returns, so report() gets valid pointers,
        // but nothing may keep them afterwards. The result pointer arrives as void * and gets its
        // int type back here.
        AssertionHandler::instance()->report(fileName.toLocal8Bit().constData(), lineNumber,
                                             function.toLocal8Bit().constData(),
                                             static_cast<int *>(result));
    }

public:
    int delivered = 0;
};

} // namespace

TEST(AssertionReport, DefaultTextIsCutToTheBuffer)
{
    EXPECT_EQ(defaultAssertionText("a.cpp", 12, "f", false),
              "Assertion failed on line 12 in file a.cpp (function f). Continue displaying assertions?");
    EXPECT_EQ(defaultAssertionText("a.cpp", 12, "f", true),
              "Assertion failed on line 12 in file a.cpp (function f). Continue displaying "
              "assertions?\n\nPress Cancel to debug.");

    const std::string longName(2000, 'x');
    EXPECT_EQ(defaultAssertionText(longName.c_str(), 1, "f", false).size(), 1023u);
    EXPECT_EQ(defaultAssertionText(longName.c_str(), 1, "f", true).size(), 1023u);

    // The hint fits only in part.
    const std::string name(930, 'y');
    const std::string plain = defaultAssertionText(name.c_str(), 1, "f", false);
    // With 930 letters the plain text has 1011 characters and the hint 24, together 1035, so just
    // the first 12 characters of the hint fit in 1023. These two checks keep the case on that edge
    // if the wording changes.
    ASSERT_LT(plain.size(), 1023u);
    ASSERT_GT(plain.size() + 24, 1023u);
    EXPECT_EQ(defaultAssertionText(name.c_str(), 1, "f", true),
              (plain + "\n\nPress Cancel to debug.").substr(0, 1023));
}

TEST(AssertionReport, BeforeTheApplicationTheDefaultBoxIsUsed)
{
    // The case depends on there being no application object; cases that need one build it on the
    // stack, so it ends with them.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    setShowFailedAssertions(true);
    ScriptedMessages messages;
    int result = 0;
    qtAssertionHandler("core.cpp", 7, "check", &result);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("Assertion"));
    EXPECT_TRUE(messages.shown[0].text.startsWith(
        QStringLiteral("Assertion failed on line 7 in file core.cpp (function check).")));
    EXPECT_TRUE(messages.shown[0].buttons.testFlag(QMessageBox::No));
}

TEST(AssertionReport, NoOnTheInterfaceThreadStopsLaterBoxes)
{
    // Qt keeps referring to argc and argv, so they are declared before the application and outlive
    // it.
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    ReportingApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ampliro 3"));
    setShowFailedAssertions(true);
    ScriptedMessages messages({QMessageBox::Yes, QMessageBox::No});

    int answer = 0;
    qtAssertionHandler("a.cpp", 1, "f", &answer); // answer handed back, flag kept
    EXPECT_EQ(answer, QMessageBox::Yes);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("Ampliro 3"));
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("Assertion failed on line 1 in file a.cpp (function f)."));
    EXPECT_EQ(messages.shown[0].informativeText, QStringLiteral("Continue viewing failed assertions?"));
    EXPECT_EQ(messages.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages.shown[0].defaultButton, QMessageBox::Yes);

    qtAssertionHandler("a.cpp", 2, "f", nullptr); // answered No
    EXPECT_FALSE(showFailedAssertions());
    qtAssertionHandler("a.cpp", 3, "f", nullptr);
    EXPECT_EQ(messages.shown.size(), 2u);
    setShowFailedAssertions(true);
}

// Workers wait for the answer given on the interface thread, one at a time;
// after a No the waiting ones show nothing.
TEST(AssertionReport, WorkerReportsRunOnTheInterfaceThread)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    ReportingApplication app(argc, argv);
    setShowFailedAssertions(true);
    AssertionHandler::instance()->setCallback(&qtAssertionHandler);
    ScriptedMessages messages({QMessageBox::Yes, QMessageBox::No});

    std::vector<QThread *> workers;
    int finished = 0;
    for (int i = 0; i < 4; ++i) {
        QThread *worker = QThread::create([i] { qtAssertionHandler("w.cpp", unsigned(100 + i), "work", nullptr); });
        // With app as context the lambda is queued to the interface thread, so finished needs no
        // lock, and quit() cannot run before exec() handles events.
        QObject::connect(worker, &QThread::finished, &app, [&] {
            if (++finished == 4)
                QCoreApplication::quit();
        });
        workers.push_back(worker);
    }
    for (QThread *worker : workers)
        worker->start();
    // The event loop has to run while the workers report, because they block until the interface
    // thread answers. Waiting for the threads first would hang.
    app.exec();
    for (QThread *worker : workers) {
        // The finished signal comes shortly before the thread really ends, and deleting a QThread
        // that still runs aborts the program.
        worker->wait();
        delete worker;
    }
    // Of four reports the first gets Yes and the second No. The other two find the flag cleared
    // and never reach the slot, so both counts are 2. Which worker gets which answer is not fixed,
    // so just the counts are compared.
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(app.delivered, 2);
    EXPECT_FALSE(showFailedAssertions());
    setShowFailedAssertions(true);
    AssertionHandler::instance()->setCallback(
        [](const char *file, unsigned line, const char *function, int *) {
            defaultAssertionHandler(file, line, function);
        });
}

TEST(FatalErrorBox, Utf8TextArrivesWhole)
{
    ScriptedMessages messages;
    // These 21 bytes stand for 14 characters, so a byte-by-byte reading would give a longer text.
    const std::string text("Fehler: \xc3\xa4\xc3\xb6\xc3\xbc \xe6\x97\xa5\xe6\x9c\xac");
    showFatalErrorBox("Halcyra Software", text);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("Halcyra Software"));
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Fehler: äöü 日本"));
    EXPECT_EQ(messages.shown[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(messages.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // The length is given because a plain literal would end at the null, leaving one character
    // instead of three.
    const std::string withNul("a\0b", 3);
    showFatalErrorBox("t", withNul);
    EXPECT_EQ(messages.shown[1].text.size(), 3);
}

TEST(UserMessage, NoBoxWithoutADisplay)
{
    // The offscreen platform counts as no display. showUserMessage then returns an answer without
    // a box: the default button if one is set, here No, and Yes when none is.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    EXPECT_FALSE(displayAvailable());
    UserMessage message;
    message.buttons = QMessageBox::Yes | QMessageBox::No;
    EXPECT_EQ(showUserMessage(message), QMessageBox::Yes);
    message.defaultButton = QMessageBox::No;
    EXPECT_EQ(showUserMessage(message), QMessageBox::No);
}

#include "AssertionReportTest.moc"
