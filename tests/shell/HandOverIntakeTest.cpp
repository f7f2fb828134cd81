// The starts handed to the open window, as its intake opens them: starts
// keep coming, and are taken, while a message of an earlier one runs its
// own event loop; their photographs are opened once each, in the order of
// the starts; the reasons of refused paths are told once each, never while
// a message is open.
#include "shell/HandOverIntake.h"
#include "Patience.h"
#include "ReadWatch.h"
#include "app/ImageFileFixtures.h"
#include "app/ImageIO.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <sys/stat.h>

namespace {

// The kinds of path a user's start can hand over, and what the window owes
// each of them (from the README's rules, not from the intake's code).
enum class Kind { Photo, OtherType, Pipe, Gone, Relative };

struct Handed
{
    Kind kind;
    QString path;
};

// One run of starts drawn from a seed, against the intake.
class IntakeRun
{
public:
    IntakeRun(unsigned seed, const QString &folder) : m_random(seed), m_folder(folder)
    {
        HandOverIntake::Hooks hooks;
        hooks.open = [this](const QStringList &files, const FoundLocations &) { open(files); };
        hooks.raise = [this] { ++m_raised; };
        hooks.tell = [this](const QString &text) { tell(text); };
        hooks.mayTell = [this] { return m_modalDepth == 0; };
        m_intake.reset(new HandOverIntake({QStringLiteral("jpg"), QStringLiteral("tif")}, hooks));
    }

    // Starts come in bursts, some while messages are open, until count
    // starts came; then the run waits until everything was opened and told.
    void run(int count)
    {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [this] { look(); });
        poll.start(2);
        QElapsedTimer clock;
        clock.start();
        while (m_made < count && clock.elapsed() < patient(60000)) {
            arrive(std::uniform_int_distribution<int>(1, 3)(m_random));
            QEventLoop loop;
            QTimer::singleShot(1, &loop, &QEventLoop::quit);
            loop.exec();
            waitUntil([this] { return m_segment.isEmpty() && m_intake->waitingStarts() == 0; });
        }
        waitUntil([this] {
            return m_segment.isEmpty() && m_intake->waitingStarts() == 0 && !m_intake->hasUntoldRefusals();
        });
    }

    // What the window owes the starts, in their order.
    QStringList expectedOpened() const
    {
        QStringList opened;
        for (const QList<Handed> &start : m_starts)
            for (const Handed &path : start)
                if (path.kind == Kind::Photo)
                    opened << path.path;
        return opened;
    }

    std::mt19937 m_random;
    QString m_folder;
    std::unique_ptr<HandOverIntake> m_intake;
    // Starts made and not yet taken, as the segment holds them.
    QList<QStringList> m_segment;
    QList<QList<Handed>> m_starts;
    int m_made = 0;
    int m_paths = 0;
    int m_bare = 0;
    int m_raised = 0;
    QStringList m_opened;
    QStringList m_told;
    int m_modalDepth = 0;
    int m_deepest = 0;
    int m_arrivedInMessages = 0;
    int m_tellDepth = 0;
    int m_inHook = 0;
    // Faults seen on the way.
    int m_toldWhileModal = 0;
    int m_toldWithinTell = 0;
    int m_lookEnteredHook = 0;
    int m_startsLeftWaiting = 0;

private:
    void waitUntil(const std::function<bool()> &done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < patient(10000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // The window's look every few milliseconds: it takes every start
    // waiting, and so confirms it, and must not itself open anything.
    void look()
    {
        const int before = m_inHook;
        m_intake->receive(m_segment);
        m_segment.clear();
        if (m_inHook != before)
            ++m_lookEnteredHook;
    }

    // A path of each kind, every one a name of its own.
    Handed drawPath()
    {
        const int draw = std::uniform_int_distribution<int>(0, 9)(m_random);
        const QString number = QString::number(++m_paths);
        if (draw < 6) {
            const Handed handed{Kind::Photo, m_folder + QStringLiteral("/photo") + number + QStringLiteral(".jpg")};
            QFile file(handed.path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            return handed;
        }
        if (draw < 7) {
            const Handed handed{Kind::OtherType, m_folder + QStringLiteral("/notes") + number + QStringLiteral(".txt")};
            QFile file(handed.path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            return handed;
        }
        if (draw < 8) {
            const Handed handed{Kind::Pipe, m_folder + QStringLiteral("/pipe") + number + QStringLiteral(".jpg")};
            EXPECT_EQ(::mkfifo(QFile::encodeName(handed.path).constData(), 0600), 0);
            return handed;
        }
        if (draw < 9)
            return {Kind::Gone, m_folder + QStringLiteral("/gone") + number + QStringLiteral(".jpg")};
        return {Kind::Relative, QStringLiteral("relative") + number + QStringLiteral(".jpg")};
    }

    // Starts of other processes: each hands over one to three paths, or
    // none (it asks to see the window).
    void arrive(int starts)
    {
        for (int i = 0; i < starts; ++i) {
            QList<Handed> start;
            QStringList paths;
            const int count = std::uniform_int_distribution<int>(0, 3)(m_random);
            if (count == 0)
                ++m_bare;
            for (int k = 0; k < count; ++k) {
                start << drawPath();
                paths << start.last().path;
            }
            ++m_made;
            m_starts << start;
            m_segment << paths;
        }
    }

    // A message open: starts keep coming (the user starts the program
    // again), and the message stays until they were taken and their
    // photographs joined the run, or until a bound far above any delay.
    void message()
    {
        ++m_modalDepth;
        m_deepest = std::max(m_deepest, m_modalDepth);
        const int arriving = std::uniform_int_distribution<int>(0, 3)(m_random);
        m_arrivedInMessages += arriving;
        const int madeBefore = m_made;
        QTimer::singleShot(0, [this, arriving] { arrive(arriving); });
        QEventLoop loop;
        QTimer check;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&check, &QTimer::timeout, [&] {
            const bool arrived = m_made >= madeBefore + arriving;
            if ((arrived && m_segment.isEmpty() && m_intake->waitingStarts() == 0) || clock.elapsed() > 10000) {
                if (!(arrived && m_segment.isEmpty()))
                    ++m_startsLeftWaiting;
                loop.quit();
            }
        });
        check.start(1);
        loop.exec();
        --m_modalDepth;
    }

    void open(const QStringList &files)
    {
        ++m_inHook;
        m_opened += files;
        // A photograph that cannot be read brings a message; no message
        // opens from deeper than three.
        if (m_modalDepth < 3 && std::uniform_int_distribution<int>(0, 2)(m_random) == 0)
            message();
        --m_inHook;
    }

    void tell(const QString &text)
    {
        ++m_inHook;
        if (m_modalDepth > 0)
            ++m_toldWhileModal;
        if (m_tellDepth > 0)
            ++m_toldWithinTell;
        ++m_tellDepth;
        m_told << text;
        message();
        --m_tellDepth;
        --m_inHook;
    }
};

int occurrences(const QStringList &texts, const QString &part)
{
    int count = 0;
    for (const QString &text : texts)
        count += text.count(part);
    return count;
}

} // namespace

TEST(HandOverIntake, StartsAreTakenAndOpenedInOrderWhileMessagesRunTheirOwnLoops)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    int arrivedInMessages = 0;
    int deepest = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        IntakeRun run(seed, folder.path());
        run.run(40);
        EXPECT_EQ(run.m_lookEnteredHook, 0) << "a look opened or told something itself";
        EXPECT_EQ(run.m_startsLeftWaiting, 0) << "starts were not taken or opened while a message was open";
        EXPECT_EQ(run.m_opened, run.expectedOpened());
        EXPECT_EQ(run.m_raised, run.m_bare);
        EXPECT_EQ(run.m_toldWhileModal, 0);
        EXPECT_EQ(run.m_toldWithinTell, 0);
        // Each refused path is named once, with the command line's reason.
        for (const QList<Handed> &start : run.m_starts) {
            for (const Handed &path : start) {
                switch (path.kind) {
                case Kind::OtherType:
                    EXPECT_EQ(occurrences(run.m_told, path.path.section(QLatin1Char('/'), -1) + QLatin1Char('\n')),
                              1)
                        << path.path.toStdString();
                    break;
                case Kind::Pipe:
                    EXPECT_EQ(occurrences(run.m_told, path.path), 1) << path.path.toStdString();
                    break;
                case Kind::Gone:
                    EXPECT_EQ(occurrences(run.m_told, QStringLiteral("No such file or folder: ") + path.path), 1)
                        << path.path.toStdString();
                    break;
                case Kind::Relative:
                    EXPECT_EQ(occurrences(run.m_told, path.path), 0) << path.path.toStdString();
                    break;
                case Kind::Photo:
                    break;
                }
            }
        }
        for (const QString &text : run.m_told) {
            if (text.contains(QStringLiteral("pipe"))) {
                EXPECT_TRUE(text.contains(QStringLiteral("No image file was found in: "))) << text.toStdString();
            }
        }
        arrivedInMessages += run.m_arrivedInMessages;
        deepest = std::max(deepest, run.m_deepest);
        if (HasFailure())
            break;
    }
    // The seeds reach what the test is for.
    EXPECT_GT(arrivedInMessages, 20);
    EXPECT_GE(deepest, 3);
}

// A folder that a later start hands over is walked as the intake opens it,
// and its photos are read where that walk found them: the folder renamed
// and made again with another photo under the same name right after, that
// photo is never read, and the one walked is refused with the reason.
TEST(HandOverIntake, AFolderHandedOverIsReadWhereTheIntakeWalkedIt)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString folder = top.filePath(QStringLiteral("W"));
    const QString photo = folder + QStringLiteral("/x.jpg");
    fixtures::JpegRecipe recipe;
    ASSERT_TRUE(QDir().mkdir(folder) && fixtures::writeJpeg(photo, recipe));

    QStringList failures;
    bool decoyOpened = true;
    HandOverIntake::Hooks hooks;
    hooks.open = [&](const QStringList &files, const FoundLocations &found) {
        ASSERT_EQ(files, QStringList{photo});
        ASSERT_EQ(::rename(QFile::encodeName(folder).constData(),
                           QFile::encodeName(top.filePath(QStringLiteral("W.old"))).constData()),
                  0);
        recipe.width = 80;
        ASSERT_TRUE(QDir().mkdir(folder) && fixtures::writeJpeg(photo, recipe));
        const OpenWatch decoy(photo);
        try {
            ImageIO io;
            io.load(photo, found.value(photo));
        } catch (const ImageIOException &e) {
            failures << e.message();
        }
        decoyOpened = !decoy.watching() || decoy.opened();
    };
    hooks.tell = [](const QString &) {};
    HandOverIntake intake({QStringLiteral("jpg")}, hooks);
    intake.receive({{folder}});
    QElapsedTimer clock;
    clock.start();
    while (intake.waitingStarts() > 0 && clock.elapsed() < patient(10000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(decoyOpened);
    EXPECT_EQ(failures, QStringList{QStringLiteral("The folder of x.jpg was moved or replaced by another program "
                                                   "while it was being enlarged; nothing was saved.")});
}
