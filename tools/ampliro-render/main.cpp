// ampliro-render: runs the engine from a shell. Reads one image, renders it
// with the product filter's final render at the requested size and writes
// the result, reporting progress on standard error.
#include "RenderToolOptions.h"
#include "ToolImageFiles.h"

#include "app/ConsoleProgress.h"
#include "app/FinalRender.h"
#include "app/ImageIOException.h"
#include "app/RenderJob.h"
#include "app/RenderSetting.h"
#include "app/RowGate.h"
#include "app/UserMessage.h"
#include "filter/Filter.h"
#include "image/BFResult.h"
#include "platform/AllocatorHeaps.h"
#include "platform/Debugger.h"
#include "platform/FileLocation.h"
#include "platform/FileNameCodec.h"
#include "platform/FileSizeSignal.h"
#include "platform/Interruption.h"
#include "platform/OpenFileLimit.h"
#include "platform/OutOfMemoryEnd.h"
#include "platform/ProductInfo.h"
#include "platform/StandardErrorRelay.h"
#include "platform/ThreadPoolEnd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

namespace {

enum ExitCode { ExitSuccess = 0, ExitRenderFailed = 1, ExitUsage = 2 };

// Every line on standard error begins with "ampliro-render: " (the debug
// output's name, set at the start).
void say(const QString &message)
{
    debugOutput(message.toLocal8Bit().toStdString());
}

int fail(int code, const QString &message)
{
    say(message);
    return code;
}

// The console's progress, and a cancel once the writer has given up: a
// render whose file cannot be written is not worth finishing.
class SavingProgress : public ProgressAbortDelegate
{
public:
    SavingProgress(ConsoleProgress &console, const std::atomic<bool> &writerGaveUp)
        : m_console(console), m_writerGaveUp(writerGaveUp)
    {
    }
    bool isAborted() override { return m_writerGaveUp.load() || m_console.isAborted(); }
    void setProgress(double fraction) override { m_console.setProgress(fraction); }
    void setOverallProgress(double fraction) override { m_console.setOverallProgress(fraction); }

private:
    ConsoleProgress &m_console;
    const std::atomic<bool> &m_writerGaveUp;
};

int usageError(const QString &message)
{
    fail(ExitUsage, message);
    say(QStringLiteral("Try 'ampliro-render --help'."));
    return ExitUsage;
}

QString renderFailure(const QString &inputPath, int result)
{
    switch (result) {
    case 1:
        return cannotRender(inputPath, QStringLiteral("the render was cancelled"));
    case -108:
        return cannotRender(inputPath, QStringLiteral("the render ran out of memory"));
    default:
        return cannotRender(inputPath, QStringLiteral("the render failed (code %1)").arg(result));
    }
}

// What is left once the options are read: the files looked at, the input
// read, rendered and written. Memory that runs out on the way (what
// nothing below tells more closely) is told by render's caller.
int render(const RenderToolOptions &options, const boost::shared_ptr<Filter> &filter, const QElapsedTimer &clock)
{
    QString error;
    // A path past what the file-name functions take would be read for
    // another name and suffix; a relative one counts with the working
    // folder's name, as the program's runs name it.
    if (const int length = lengthPastTheLibrariesLimit(options.inputPath))
        return fail(ExitUsage, cannotRead(options.inputPath, ImageIOException::pathTooLong(length).message()));
    if (const int length = lengthPastTheLibrariesLimit(options.outputPath))
        return usageError(cannotWrite(options.outputPath, ImageIOException::pathTooLong(length).message()));
    if (toolFileFormat(options.outputPath) == ToolFileFormat::Unsupported)
        return usageError(cannotWrite(options.outputPath, QStringLiteral("unsupported format (JPEG, TIFF or PNG)")));
    if (!checkToolOutputFolder(options.outputPath, error))
        return usageError(error);
    // Only a file is ever replaced: renaming over a pipe or a device node
    // would take it away from whoever uses it.
    FileLocation outputFolder;
    if (!checkToolOutput(options.outputPath, error, &outputFolder))
        return usageError(error);

    FilterParameters parameters;
    filter->fillDefaults(parameters);
    if (!options.settingPath.isEmpty() && !readRenderSetting(options.settingPath, parameters, error))
        return usageError(error);
    for (const auto &p : options.parameters)
        parameters.setValue(p.first, p.second);

    // Everything about the output's size is settled from the input's header,
    // before a pixel is decoded: a size no file can hold costs nothing.
    int inputWidth = 0;
    int inputHeight = 0;
    ToolImage input;
    try {
        if (!readToolImageSize(options.inputPath, inputWidth, inputHeight, error))
            return fail(ExitUsage, error);
    } catch (const std::bad_alloc &) {
        return fail(ExitRenderFailed, cannotRead(options.inputPath, QStringLiteral("out of memory")));
    }
    int width = 0;
    int height = 0;
    if (!requestedOutputSize(options, inputWidth, inputHeight, width, height))
        return usageError(cannotWrite(options.outputPath, QStringLiteral("the requested size is too large")));
    if (!outputSizeFits(options.outputPath, width, height, error))
        return usageError(error);

    try {
        if (!loadToolImage(options.inputPath, input, error))
            return fail(ExitUsage, error);
    } catch (const std::bad_alloc &) {
        return fail(ExitRenderFailed, cannotRead(options.inputPath, QStringLiteral("out of memory")));
    }
    const Rect bounds = input.pixels->bounds;
    if (bounds.isEmpty())
        return fail(ExitUsage, cannotRead(options.inputPath, QStringLiteral("the image is empty")));
    // The file may have changed since its header was read.
    if (bounds.width() != inputWidth || bounds.height() != inputHeight) {
        if (!requestedOutputSize(options, bounds.width(), bounds.height(), width, height))
            return usageError(cannotWrite(options.outputPath, QStringLiteral("the requested size is too large")));
        if (!outputSizeFits(options.outputPath, width, height, error))
            return usageError(error);
    }
    applyRenderRequest(parameters, bounds.width(), bounds.height(), width, height,
                       options.width > 0 && options.height > 0);

    boost::shared_ptr<BFImageBuffer> output(
        new BFImageBuffer(Rect(0, 0, width, height), input.pixels->bytesPerSample, input.pixels->samplesPerPixel));
    ConsoleProgress console(QStringLiteral("%1: Rendering %2")
                                .arg(QString::fromStdString(debugOutputName()),
                                     shownFileName(QFileInfo(options.inputPath).fileName())));
    std::atomic<bool> writerGaveUp{false};
    SavingProgress progress(console, writerGaveUp);
    RenderJob job = makeRenderJob(nullptr, &progress, filter, 1.0, true, parameters, input.layout, bounds, bounds,
                                  bounds, options.seed, 0, input.pixels, output, {}, {});
    // The file is written beside the render: each row as soon as the
    // render has finished it, so that little of the writing is left once
    // the last band is done.
    RowGate gate;
    job.rowsFinished = [&gate](int rows) { gate.release(rows); };
    ToolSave saved = ToolSave::Failed;
    QString saveError;
    std::exception_ptr writerFailure;
    std::thread writer;
    try {
        writer = std::thread([&] {
            try {
                saved = saveToolImage(input, options.inputPath, options.outputPath, parameters, output,
                                      input.layout, saveError, &gate, outputFolder);
            } catch (...) {
                writerFailure = std::current_exception();
            }
            if (saved != ToolSave::Saved)
                writerGaveUp.store(true);
        });
    } catch (const std::system_error &e) {
        return fail(ExitRenderFailed,
                    cannotRender(options.inputPath, QStringLiteral("the writer's thread could not be started (%1)")
                                                        .arg(QString::fromLocal8Bit(e.code().message().c_str()))));
    }
    QElapsedTimer renderClock;
    renderClock.start();
    int result = BFResult::Failure;
    try {
        result = renderFinal(job);
    } catch (...) {
        gate.fail();
        writer.join();
        throw;
    }
    // Before the gate fails the writer: then the writer's failure caused
    // the render's end, not the other way round.
    const bool writerStoppedRender = writerGaveUp.load();
    console.finish();
    const double renderSeconds = renderClock.nsecsElapsed() * 1e-9;
    if (result == 0)
        gate.release(height);
    else
        gate.fail();
    writer.join();
    if (result != 0 && !writerStoppedRender)
        return fail(ExitRenderFailed, job.failure.isEmpty() ? renderFailure(options.inputPath, result)
                                                            : cannotRender(options.inputPath, job.failure));
    if (writerFailure) {
        try {
            std::rethrow_exception(writerFailure);
        } catch (const std::bad_alloc &) {
            return fail(ExitRenderFailed, cannotWrite(options.outputPath, QStringLiteral("out of memory")));
        }
    }
    // A cancel that came while the file was written left OUT as it was:
    // told as the cancel of a render is.
    if (saved == ToolSave::Stopped)
        return fail(ExitRenderFailed, renderFailure(options.inputPath, 1));
    if (saved != ToolSave::Saved)
        return fail(ExitRenderFailed, saveError);

    QString done = QStringLiteral("%1: %2 x %3 pixels in %4 s (render %5 s)")
                       .arg(shownFileName(options.outputPath), QString::number(width), QString::number(height),
                            QString::number(clock.nsecsElapsed() * 1e-9, 'f', 2),
                            QString::number(renderSeconds, 'f', 2));
    // A request that came once OUT's new file was on its way into place (the
    // save's last step) left nothing to stop: OUT is written, and the tool
    // ends by the signal all the same.
    if (interruptRequestedBeforeLastLine())
        done += QStringLiteral(". Cancelled after it was written: the request came too late to leave it as it was.");
    say(done);
    return ExitSuccess;
}

int run(const QStringList &arguments)
{
    QElapsedTimer clock;
    clock.start();

    // The filter registers its parameters, which --param values are typed by.
    const boost::shared_ptr<Filter> filter = Filter::create(0);
    if (!filter)
        return fail(ExitRenderFailed, QStringLiteral("the filter cannot be created"));

    RenderToolOptions options;
    QString error;
    if (!parseRenderToolArguments(arguments, options, error))
        return usageError(error);
    if (options.help) {
        std::fputs(renderToolUsage().toLocal8Bit().constData(), stdout);
        return ExitSuccess;
    }
    // Memory that runs out where nothing of ours can catch it (a thread of
    // Qt's pool as it starts) ends the tool with this line.
    setOutOfMemoryLine(QString::fromStdString(debugOutputName()) + QStringLiteral(": ") +
                       cannotRender(options.inputPath, QStringLiteral("out of memory; nothing was written")));
    try {
        return render(options, filter, clock);
    } catch (const std::bad_alloc &) {
        return fail(ExitRenderFailed, cannotRender(options.inputPath, QStringLiteral("out of memory")));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Every line on standard error says whose it is, also those of the
    // libraries that write there themselves.
    setDebugOutputName("ampliro-render");
    relayStandardError();
    // Before a second thread allocates: under a limited address space the
    // heaps a thread each would reserve it for nothing.
    shareOneHeapWhenAddressSpaceLimited();
    // A tool of the shell: whatever reports (a failed check, a message of
    // the libraries it shares with the program) says so on standard error,
    // never in a box, whatever display the environment names.
    setRunWithoutWindow(true);
    // Before the arguments are read: names that are not UTF-8 stay theirs.
    installFileNameCodec();
    // Memory that runs out is told with a line naming the input and exit
    // code 1, never by a library's abort.
    installOutOfMemoryEnd();
    // An output past the file-size limit fails with its cause instead of
    // ending the tool unexplained.
    ignoreFileSizeSignal();
    // Qt ends the process when a thread it starts finds no descriptor left
    // for itself.
    const QString shortage = openFileShortageForARun();
    if (!shortage.isEmpty())
        return fail(ExitRenderFailed, shortage);
    // Qt's own warnings are lines of the tool too. A limit lowered while it
    // runs ends it with a line, not with a trap.
    sendQtMessagesToDebugOutput();
    endRunCleanlyWhenThreadsFindNoDescriptor(QString::fromStdString(debugOutputName()));
    QCoreApplication application(argc, argv);
    // The program's own user settings (tile size, crop mode) apply here too.
    QCoreApplication::setOrganizationName(ProductInfo::makerName());
    QCoreApplication::setApplicationName(ProductInfo::applicationName());
    ConsoleProgress::installInterruptHandlers();

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    int code = ExitRenderFailed;
    try {
        code = run(arguments);
    } catch (const std::bad_alloc &) {
        code = fail(ExitRenderFailed, QStringLiteral("out of memory"));
    } catch (const std::exception &e) {
        code = fail(ExitRenderFailed, QString::fromLocal8Bit(e.what()));
    }
    // The application object would wait for ever for a pool thread that the
    // system refused to start.
    setExitCodeIfPoolStuck(code);
    endProcessIfPoolStuck();
    // Stopped by Ctrl+C or SIGTERM, it has said so and written nothing; it
    // ends by that signal, so that the shell that started it stops the loop
    // or chain it is in.
    endByInterruptSignal();
    return code;
}
