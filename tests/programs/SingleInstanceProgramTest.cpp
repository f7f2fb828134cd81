// The program itself, started as separate processes: a second start hands
// its file to the running instance and ends; after the running instance
// was killed, a new start opens its own window and takes later files.
#include "app/SingleInstanceSegment.h"

#include "ProgramSandbox.h"
#include "ScopedEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>


namespace {

constexpr const char *OpenedLine = "Opening a file handed over by another start: ";

bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QThread::msleep(20);
    }
    return true;
}

class SingleInstanceProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.isValid());
        // The segment is named through a file in the temporary folder: the
        // test's own keeps these runs apart from any other, and lets this
        // process look at the segment the programs share.
        temp.reset(new ScopedEnvironment("TMPDIR", sandbox.folder("tmp").toUtf8()));
    }

    void TearDown() override
    {
        for (const std::unique_ptr<Program> &program : programs) {
            if (program->process.state() != QProcess::NotRunning) {
                program->process.kill();
                program->process.waitForFinished(5000);
            }
        }
        sandbox.removeLeftOverSegments();
    }

    struct Program
    {
        QProcess process;
        QByteArray errors;

        bool said(const QByteArray &line)
        {
            process.waitForReadyRead(20);
            errors += process.readAllStandardError();
            return errors.contains(line);
        }
    };

    Program &start(const QString &image)
    {
        programs.emplace_back(new Program);
        Program &program = *programs.back();
        program.process.setProcessEnvironment(sandbox.environment);
        program.process.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), {image});
        EXPECT_TRUE(program.process.waitForStarted(10000));
        return program;
    }

    QString photo(const QString &name)
    {
        const QString path = sandbox.path(name);
        fixtures::JpegRecipe recipe;
        recipe.width = 32;
        recipe.height = 24;
        EXPECT_TRUE(fixtures::writeJpeg(path, recipe));
        return path;
    }

    static bool owns(Program &program)
    {
        return SingleInstanceSegment::recordedOwner().pid == program.process.processId();
    }

    programs::ProgramSandbox sandbox;
    std::unique_ptr<ScopedEnvironment> temp;
    std::vector<std::unique_ptr<Program>> programs;
};

} // namespace

TEST_F(SingleInstanceProgramTest, ASecondStartHandsOverAndAKilledFirstIsReplaced)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    const QString a = photo("a.jpg"), b = photo("b.jpg"), c = photo("c.jpg"), d = photo("d.jpg");
    Program &first = start(a);
    ASSERT_TRUE(waitFor([&] { return owns(first); }, 10000)) << first.errors.constData();
    // Held by this process too, the segment cannot vanish with the last
    // program that lets go of it, as one left behind by a crash would not.
    QSharedMemory holder(SingleInstanceSegment::defaultKey());
    ASSERT_TRUE(holder.attach(QSharedMemory::ReadOnly));

    QElapsedTimer clock;
    clock.start();
    Program &second = start(b);
    ASSERT_TRUE(second.process.waitForFinished(5000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    // About a second; the margin is for slow, busy machines.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(waitFor([&] { return first.said(OpenedLine + b.toUtf8()); }, 3000)) << first.errors.constData();
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // Killed, the first instance leaves its segment behind and removes
    // nothing: the next start must not hand its file to nobody.
    first.process.kill();
    ASSERT_TRUE(first.process.waitForFinished(5000));
    Program &third = start(c);
    ASSERT_TRUE(waitFor([&] { return owns(third); }, 10000)) << third.errors.constData();
    QThread::msleep(500);
    EXPECT_EQ(third.process.state(), QProcess::Running) << third.errors.constData();

    Program &fourth = start(d);
    ASSERT_TRUE(fourth.process.waitForFinished(5000));
    EXPECT_EQ(fourth.process.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return third.said(OpenedLine + d.toUtf8()); }, 3000)) << third.errors.constData();
}
