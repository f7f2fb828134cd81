// Photographs dropped on the preview while a dialog is open in front of the
// window, by another X client that keeps to the drop protocol only as far as
// the test tells it (tests/probes/XdndSourceProgram.cpp), and by a real drag
// from another program's window. Whatever the other client sends or fails
// to send, its drop ends taken or refused within the few seconds it has,
// and the next drop, behind the dialog or on the window once the dialog has
// closed, is taken; a drag that the dialog's opening or closing overtakes
// ends as a drop on the window does. Before, a client that died over the
// window left it refusing every later drop, one that never sent its files
// kept the next drag from being answered at all, a drag begun behind a
// dialog that closed before the drop was refused, one begun before a dialog
// opened got no answer behind it, and a list ending in a NUL (as older
// programs end theirs) named a file that is not there.
#include "ui/preview/PreviewView.h"
#include "BatchScenesFixture.h"
#include "WindowManagerSession.h"

#include <QDialog>
#include <QHash>
#include <QProcess>

#include <memory>
#include <optional>

#if defined(AMPLIRO_TEST_HAVE_XTEST) && defined(AMPLIRO_TEST_XDND_SOURCE)

namespace {

const int kClientWaitMs = patient(30000);

// The other X client, in a process of its own. A command returns once the
// client has sent it and reported every message it got before.
class ScriptedDrag
{
public:
    ScriptedDrag()
    {
        m_process.start(QStringLiteral(AMPLIRO_TEST_XDND_SOURCE), QStringList());
        m_window = next("window").value_or(QByteArray()).toUInt();
    }
    ~ScriptedDrag()
    {
        m_process.kill();
        m_process.waitForFinished(kClientWaitMs);
    }
    bool isValid() const { return m_window != 0; }
    quint32 window() const { return m_window; }

    bool operator()(const QString &command)
    {
        m_process.write(command.toUtf8() + '\n');
        return next("ok").has_value();
    }
    // The value of the next line that begins with what, none when no such
    // line comes within the wait.
    std::optional<QByteArray> next(const char *what, int waitMs = kClientWaitMs)
    {
        const QByteArray word = QByteArray(what);
        std::optional<QByteArray> found;
        (void)QTest::qWaitFor(
            [&] {
                read();
                for (int i = m_taken.value(word); i < m_lines.size() && !found; ++i)
                    if (m_lines.at(i) == word || m_lines.at(i).startsWith(word + ' ')) {
                        found = m_lines.at(i).mid(word.size()).trimmed();
                        m_taken[word] = i + 1;
                    }
                return found.has_value();
            },
            waitMs);
        return found;
    }
    // Every line said so far.
    QList<QByteArray> said()
    {
        read();
        return m_lines;
    }
    // The client ends at once, and its window and selection with it.
    bool die()
    {
        m_process.write("die\n");
        return m_process.waitForFinished(kClientWaitMs);
    }
    bool hasEnded() const { return m_process.state() == QProcess::NotRunning; }

private:
    void read()
    {
        m_partial += m_process.readAllStandardOutput();
        for (int end; (end = m_partial.indexOf('\n')) >= 0; m_partial.remove(0, end + 1))
            m_lines << m_partial.left(end);
    }

    QProcess m_process;
    quint32 m_window = 0;
    QByteArray m_partial;
    QList<QByteArray> m_lines;
    QHash<QByteArray, int> m_taken;
};

// What a drag does at each step, and what it is told.
std::string told(const std::optional<QByteArray> &said)
{
    return said ? said->toStdString() : "nothing";
}

class DropBehindDialogTest : public BatchScenesTest
{
protected:
    // Where the drops go: the window's own X window and, on the screen, the
    // middle of the preview.
    static QString target(FilterWindow *window) { return QString::number(window->winId()); }
    static QString over(FilterWindow *window)
    {
        QWidget *viewport = window->findChild<PreviewView *>()->viewport();
        const QPoint at = viewport->mapToGlobal(viewport->rect().center());
        return QStringLiteral("%1 %2 %3").arg(target(window)).arg(at.x()).arg(at.y());
    }

    static QByteArray urlOf(const QString &path) { return QUrl::fromLocalFile(path).toEncoded(); }

    // A drag offering a list of files, with the answer it gives when asked
    // for them, entered into the window and moved over the preview.
    static bool offerOverThePreview(ScriptedDrag &drag, FilterWindow *window, const QString &answer)
    {
        return drag(QStringLiteral("types 1 1")) && drag(answer) && drag(QStringLiteral("enter ") + target(window)) &&
               drag(QStringLiteral("position ") + over(window));
    }
    // The answer that sends the list of one photo.
    QString answerWith(const QString &photo)
    {
        return QStringLiteral("answer file ") + listFile(urlOf(photo) + "\r\n");
    }

    // A file of the bytes, for the client to send as its list.
    QString listFile(const QByteArray &bytes)
    {
        const QString path = env.path() + QStringLiteral("/list-%1").arg(++m_lists);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }

    // A photograph of its own for each drop.
    QString nextPhoto() { return env.photo(QStringLiteral("dropped/%1.jpg").arg(++m_photos)); }

    // A dialog in front of the window, modal as every dialog of the program
    // is, away from the middle of the preview.
    static std::unique_ptr<QDialog> openDialog(FilterWindow *window)
    {
        auto dialog = std::make_unique<QDialog>(window);
        dialog->setWindowTitle(QStringLiteral("In front"));
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->resize(200, 100);
        dialog->move(window->geometry().topLeft());
        dialog->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == dialog.get(); }, kWaitMs));
        return dialog;
    }

    static QStringList names(IHostAdapter *host)
    {
        QStringList shown;
        for (const int id : host->imageIDs())
            shown << host->imageName(id);
        return shown;
    }

    // A drag of photo by a client that keeps to the protocol, behind a
    // dialog or not: taken, and the photo in the strip.
    void dropWell(FilterWindow *window, IHostAdapter *host, const QString &photo)
    {
        ScriptedDrag drag;
        ASSERT_TRUE(drag.isValid());
        ASSERT_TRUE(offerOverThePreview(drag, window, answerWith(photo)));
        EXPECT_EQ(told(drag.next("status")), "1 copy") << "the window did not take the drag";
        ASSERT_TRUE(drag(QStringLiteral("drop ") + target(window)));
        EXPECT_EQ(told(drag.next("finished")), "1 copy") << "the drop was refused";
        EXPECT_TRUE(QTest::qWaitFor([&] { return names(host).contains(photo); }, kWaitMs))
            << "the photo dropped did not arrive";
    }

private:
    int m_lists = 0;
    int m_photos = 0;
};

// How a client goes wrong.
struct Hostile
{
    const char *name;
    // What it offers (the "types" command), and its type list redone.
    const char *types;
    const char *typeList;
    // How it answers the window's request for the list; none: with the
    // list, which holds the photo's URL last, padded to listBytes.
    const char *answer;
    int listBytes;
    // It ends after its move over the window, before its drop.
    bool diesBeforeTheDrop;
    // The window takes the drag while it is over the window, and how the
    // drop ends: 1 dropped, 0 refused, -1 no word (the client is gone).
    bool taken;
    int finished;
};

const Hostile hostiles[] = {
    {"keeps to the protocol", "types 1 1", nullptr, nullptr, 0, false, true, 1},
    {"sends a list of exactly 1 MiB", "types 1 1", nullptr, nullptr, 1 << 20, false, true, 1},
    {"sends a list a byte longer than 1 MiB", "types 1 1", nullptr, nullptr, (1 << 20) + 1, false, true, 0},
    {"sends its list in pieces (INCR)", "types 1 1", nullptr, "answer incr 4096", 0, false, true, 0},
    {"refuses to send its list", "types 1 1", nullptr, "answer refuse", 0, false, true, 0},
    {"never sends its list", "types 1 1", nullptr, "answer never", 0, false, true, 0},
    {"dies when asked for its list", "types 1 1", nullptr, "answer die", 0, false, true, -1},
    {"dies over the window before its drop", "types 1 1", nullptr, nullptr, 0, true, true, -1},
    {"offers 1,024 types, the URLs last", "types 1024 1024", nullptr, nullptr, 0, false, true, 1},
    {"offers 1,025 types, the URLs last", "types 1025 1025", nullptr, nullptr, 0, false, false, 0},
    {"gives its type list as bytes", "types 5 5", "typelist ATOM 8", nullptr, 0, false, false, 0},
    {"gives its type list as 16-bit values", "types 5 5", "typelist ATOM 16", nullptr, 0, false, false, 0},
    {"gives its type list as text", "types 5 5", "typelist STRING 32", nullptr, 0, false, false, 0},
};

} // namespace

// Each client drags a photo over the preview behind a dialog and lets go:
// the drop ends as the row says, within the time a client has to send its
// list (the window's word waited for with the suite's patience), and its
// photo arrives only when the drop was taken. Then the dialog closes and a
// drop on the window is taken, and so is one behind a dialog opened again.
TEST_F(DropBehindDialogTest, WhateverAClientSendsItsDropEndsAndTheNextDropIsTaken)
{
    const QString first = env.photo(QStringLiteral("first.jpg"));
    const int code = runWindow({first}, [&](FilterWindow *window, IHostAdapter *host) {
        for (const Hostile &row : hostiles) {
            SCOPED_TRACE(row.name);
            const QString photo = nextPhoto();
            auto dialog = openDialog(window);
            {
                ScriptedDrag drag;
                ASSERT_TRUE(drag.isValid());
                ASSERT_TRUE(drag(QLatin1String(row.types)));
                if (row.typeList) {
                    ASSERT_TRUE(drag(QLatin1String(row.typeList)));
                }
                QByteArray list = urlOf(photo) + "\r\n";
                if (row.listBytes > 0) {
                    // A comment line first makes up the size.
                    const int padding = row.listBytes - list.size() - 3;
                    ASSERT_GT(padding, 0);
                    list.prepend("#" + QByteArray(padding, 'x') + "\r\n");
                    ASSERT_EQ(list.size(), row.listBytes);
                }
                ASSERT_TRUE(drag(row.answer ? QString::fromLatin1(row.answer)
                                            : QStringLiteral("answer file ") + listFile(list)));
                ASSERT_TRUE(drag(QStringLiteral("enter ") + target(window)));
                ASSERT_TRUE(drag(QStringLiteral("position ") + over(window)));
                EXPECT_EQ(told(drag.next("status")), row.taken ? "1 copy" : "0 none");
                if (row.diesBeforeTheDrop) {
                    ASSERT_TRUE(drag.die());
                } else {
                    ASSERT_TRUE(drag(QStringLiteral("drop ") + target(window)));
                }
                if (row.finished >= 0) {
                    EXPECT_EQ(told(drag.next("finished")), row.finished ? "1 copy" : "0 none");
                } else if (!row.diesBeforeTheDrop) {
                    ASSERT_TRUE(QTest::qWaitFor([&] { return drag.hasEnded(); }, kWaitMs));
                }
            }
            if (row.finished == 1) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return names(host).contains(photo); }, kWaitMs));
            }
            dialog.reset();
            ASSERT_NO_FATAL_FAILURE(dropWell(window, host, nextPhoto()));
            dialog = openDialog(window);
            ASSERT_NO_FATAL_FAILURE(dropWell(window, host, nextPhoto()));
            dialog.reset();
            EXPECT_EQ(names(host).contains(photo), row.finished == 1);
        }
        window->close();
    });
    EXPECT_EQ(code, 0);
}

// A client that is asked for its list and never sends it, and a drag of
// another client behind the same dialog meanwhile: the new drag is taken
// at once, and the drop that waited ends refused.
TEST_F(DropBehindDialogTest, ANewDragEndsTheDropThatStillWaitsForItsList)
{
    const QString first = env.photo(QStringLiteral("first.jpg"));
    const QString waiting = env.photo(QStringLiteral("waiting.jpg"));
    const int code = runWindow({first}, [&](FilterWindow *window, IHostAdapter *host) {
        auto dialog = openDialog(window);
        ScriptedDrag silent;
        ASSERT_TRUE(silent.isValid());
        ASSERT_TRUE(offerOverThePreview(silent, window, QStringLiteral("answer never")));
        ASSERT_EQ(told(silent.next("status")), "1 copy");
        ASSERT_TRUE(silent(QStringLiteral("drop ") + target(window)));
        ASSERT_TRUE(silent.next("request"));
        ASSERT_NO_FATAL_FAILURE(dropWell(window, host, nextPhoto()));
        EXPECT_EQ(told(silent.next("finished")), "0 none");
        EXPECT_FALSE(names(host).contains(waiting));
        dialog.reset();
        window->close();
    });
    EXPECT_EQ(code, 0);
}

// Messages of the protocol that name another client's window as their
// source are not the drag's: that client is told nothing, the drag's own
// client is not answered for them, and its own moves and drop are taken.
TEST_F(DropBehindDialogTest, MessagesNamingAnotherSourceAreNotTheDrags)
{
    const QString first = env.photo(QStringLiteral("first.jpg"));
    const int code = runWindow({first}, [&](FilterWindow *window, IHostAdapter *host) {
        const QString photo = nextPhoto();
        auto dialog = openDialog(window);
        ScriptedDrag drag;
        ScriptedDrag other;
        ASSERT_TRUE(drag.isValid() && other.isValid());
        const QString named = QString::number(other.window());
        ASSERT_TRUE(drag(QStringLiteral("types 1 1")));
        ASSERT_TRUE(drag(answerWith(photo)));
        ASSERT_TRUE(drag(QStringLiteral("enter ") + target(window)));
        ASSERT_TRUE(drag(QStringLiteral("position %1 %2").arg(over(window), named)));
        ASSERT_TRUE(drag(QStringLiteral("drop %1 %2").arg(target(window), named)));
        ASSERT_TRUE(drag(QStringLiteral("position ") + over(window)));
        EXPECT_EQ(told(drag.next("status")), "1 copy");
        ASSERT_TRUE(drag(QStringLiteral("drop ") + target(window)));
        EXPECT_TRUE(drag.next("request"));
        EXPECT_EQ(told(drag.next("finished")), "1 copy");
        EXPECT_TRUE(QTest::qWaitFor([&] { return names(host).contains(photo); }, kWaitMs));
        // One answer to one move, one request for one drop.
        EXPECT_FALSE(drag.next("status", 0)) << "answered a move that named another source";
        EXPECT_FALSE(drag.next("request", 0)) << "asked twice for the list";
        ASSERT_TRUE(other(QStringLiteral("types 1 1")));
        EXPECT_EQ(other.said(), (QList<QByteArray>{"window " + named.toUtf8(), "ok"}));
        dialog.reset();
        window->close();
    });
    EXPECT_EQ(code, 0);
}

// A drag over the preview that a dialog's opening or closing overtakes
// ends as a drop on the window does: the photo arrives. Begun behind a
// dialog that closes before the drop (with moves after it closed, or the
// drop at once), or begun before a dialog opened (moves after it opened,
// or the drop at once).
TEST_F(DropBehindDialogTest, ADragTheDialogOvertakesEndsInTheStrip)
{
    const struct
    {
        const char *name;
        bool begunBehind;
        bool movesAfter;
    } rows[] = {
        {"begun behind the dialog, moves after it closed", true, true},
        {"begun behind the dialog, dropped as it closed", true, false},
        {"begun before the dialog, moves after it opened", false, true},
        {"begun before the dialog, dropped as it opened", false, false},
    };
    const QString first = env.photo(QStringLiteral("first.jpg"));
    const int code = runWindow({first}, [&](FilterWindow *window, IHostAdapter *host) {
        for (const auto &row : rows) {
            SCOPED_TRACE(row.name);
            const QString photo = nextPhoto();
            std::unique_ptr<QDialog> dialog;
            if (row.begunBehind)
                dialog = openDialog(window);
            ScriptedDrag drag;
            ASSERT_TRUE(drag.isValid());
            ASSERT_TRUE(offerOverThePreview(drag, window, answerWith(photo)));
            EXPECT_EQ(told(drag.next("status")), "1 copy");
            if (row.begunBehind)
                dialog.reset();
            else
                dialog = openDialog(window);
            if (row.movesAfter) {
                ASSERT_TRUE(drag(QStringLiteral("position ") + over(window)));
                EXPECT_EQ(told(drag.next("status")), "1 copy");
            }
            ASSERT_TRUE(drag(QStringLiteral("drop ") + target(window)));
            EXPECT_EQ(told(drag.next("finished")), "1 copy");
            EXPECT_TRUE(QTest::qWaitFor([&] { return names(host).contains(photo); }, kWaitMs));
            dialog.reset();
            // The next drop on the window is the window's own again.
            ASSERT_NO_FATAL_FAILURE(dropWell(window, host, nextPhoto()));
        }
        window->close();
    });
    EXPECT_EQ(code, 0);
}

// The same with another program's real drag, on a desktop with a window
// manager: the files dragged over the preview behind the preferences-like
// dialog, the dialog closed with the button still held, the button let go.
TEST_F(DropBehindDialogTest, ARealDragBegunBehindADialogThatClosesBeforeTheReleaseIsTaken)
{
    WindowManagerSession windowManager(qgetenv("DISPLAY"));
    ASSERT_TRUE(windowManager.isRunning()) << windowManager.failure().toStdString();
    const QString first = env.photo(QStringLiteral("first.jpg"));
    const QString photo = env.photo(QStringLiteral("dragged.jpg"));
    const int code = runWindow({first}, [&](FilterWindow *window, IHostAdapter *host) {
        auto dialog = openDialog(window);
        auto *preview = window->findChild<PreviewView *>();
        ASSERT_TRUE(preview);
        EXPECT_TRUE(dropFromAnotherProgram(
            preview->viewport(), photo, dialog->frameGeometry(), [&] { return names(host).contains(photo); },
            [&] {
                dialog->reject();
                ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, kWaitMs));
            }));
        dialog.reset();
        window->close();
    });
    EXPECT_EQ(code, 0);
}

// A drag that asks for a move, on the window and behind a dialog: the photo
// opens, and the window never says it moved the file (a program told so may
// delete it): behind a dialog it takes the file as a copy, on the window it
// follows the move asked for but does not say the drop was taken.
TEST_F(DropBehindDialogTest, ADragAskingForAMoveIsNeverToldItsFilesMoved)
{
    const QString first = env.photo(QStringLiteral("first.jpg"));
    const int code = runWindow({first}, [&](FilterWindow *window, IHostAdapter *host) {
        for (const bool behind : {false, true}) {
            SCOPED_TRACE(behind ? "behind a dialog" : "on the window");
            const QString photo = nextPhoto();
            std::unique_ptr<QDialog> dialog;
            if (behind)
                dialog = openDialog(window);
            ScriptedDrag drag;
            ASSERT_TRUE(drag.isValid());
            ASSERT_TRUE(drag(QStringLiteral("action move")));
            ASSERT_TRUE(offerOverThePreview(drag, window, answerWith(photo)));
            EXPECT_EQ(told(drag.next("status")), behind ? "1 copy" : "1 move");
            ASSERT_TRUE(drag(QStringLiteral("drop ") + target(window)));
            EXPECT_EQ(told(drag.next("finished")), behind ? "1 copy" : "0 none");
            EXPECT_TRUE(QTest::qWaitFor([&] { return names(host).contains(photo); }, kWaitMs));
        }
        window->close();
    });
    EXPECT_EQ(code, 0);
}

// Photos are dropped on the preview: a drag behind a dialog over the
// control page instead (its width field, its Reset All Controls button)
// is refused as it moves there and when it is let go, and the strip stays
// as it was, also once the dialog has closed. A drag over the preview
// behind the same dialog is taken.
TEST_F(DropBehindDialogTest, ADragOverTheControlPageBehindADialogIsRefused)
{
    const QString first = env.photo(QStringLiteral("first.jpg"));
    const int code = runWindow({first}, [&](FilterWindow *window, IHostAdapter *host) {
        for (const char *spot : {"widthField", "resetAllControlsButton"}) {
            SCOPED_TRACE(spot);
            auto *over = window->findChild<QWidget *>(QLatin1String(spot));
            ASSERT_TRUE(over && over->isVisible());
            const QPoint at = over->mapToGlobal(over->rect().center());
            const QStringList before = names(host);
            auto dialog = openDialog(window);
            ASSERT_FALSE(dialog->frameGeometry().contains(at)) << "the dialog covers the spot";
            {
                ScriptedDrag drag;
                ASSERT_TRUE(drag.isValid());
                ASSERT_TRUE(drag(QStringLiteral("types 1 1")) && drag(answerWith(nextPhoto())) &&
                            drag(QStringLiteral("enter ") + target(window)) &&
                            drag(QStringLiteral("position %1 %2 %3").arg(target(window)).arg(at.x()).arg(at.y())));
                EXPECT_EQ(told(drag.next("status")), "0 none") << "taken over the control page";
                ASSERT_TRUE(drag(QStringLiteral("drop ") + target(window)));
                EXPECT_EQ(told(drag.next("finished")), "0 none") << "dropped on the control page";
            }
            dialog.reset();
            ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, kWaitMs));
            EXPECT_EQ(names(host), before);
            dialog = openDialog(window);
            ASSERT_NO_FATAL_FAILURE(dropWell(window, host, nextPhoto()));
            dialog.reset();
        }
        window->close();
    });
    EXPECT_EQ(code, 0);
}

// A list of names dropped behind a dialog opens what the same list dropped
// on the window opens, and what cannot be opened is named alike once the
// dialog has closed, and not before: a web link (passed over), comments and either line
// end, a name whose bytes are no UTF-8, a file gone, a path longer than the
// libraries take, a host named, and a list ending in a NUL. Each list
// begins with a photo, whose arrival marks the drop's end.
TEST_F(DropBehindDialogTest, AListDroppedBehindADialogOpensWhatItOpensOnTheWindow)
{
    const struct
    {
        const char *name;
        // %1: the URL of the drop's own folder; %2: a name of 33,000 bytes.
        const char *list;
        bool endsInANul;
    } rows[] = {
        {"a web link", "%1/p.jpg\r\nhttps://example.org/photo.jpg\r\n", false},
        {"comments and line feeds", "%1/p.jpg\n# from a file manager\n%1/q.jpg\n", false},
        {"a name whose bytes are no UTF-8", "%1/p.jpg\r\n%1/caf%E9%20x.jpg\r\n", false},
        {"a file gone", "%1/p.jpg\r\n%1/gone.jpg\r\n", false},
        {"a path longer than the libraries take", "%1/p.jpg\r\n%1/%2.jpg\r\n", false},
        {"a host named", "%1/p.jpg\r\nfile://elsewhere/p.jpg\r\n", false},
        {"a list ending in a NUL", "%1/p.jpg\r\n%1/q.jpg", true},
    };
    const QString first = env.photo(QStringLiteral("first.jpg"));
    const int code = runWindow({first}, [&](FilterWindow *window, IHostAdapter *host) {
        int drop = 0;
        // The list dropped for a folder of its own: the names opened and the
        // messages (once as many as said is given have come), with the
        // folder's path as FOLDER.
        const auto dropInto = [&](const auto &row, bool behind, QStringList &opened, QStringList &said,
                                  int messagesToCome) {
            const QString folder = QStringLiteral("drop%1").arg(++drop);
            const QString p = env.photo(folder + QStringLiteral("/p.jpg"));
            env.photo(folder + QStringLiteral("/q.jpg"));
            const QString path = QFileInfo(p).absolutePath();
            QByteArray list =
                QByteArray(row.list).replace("%1", urlOf(path)).replace("%2", QByteArray(33000, 'x'));
            if (row.endsInANul)
                list.append('\0');
            const QStringList before = names(host);
            const std::size_t messages = env.messages.size();
            std::unique_ptr<QDialog> dialog;
            if (behind)
                dialog = openDialog(window);
            ScriptedDrag drag;
            ASSERT_TRUE(drag.isValid());
            ASSERT_TRUE(offerOverThePreview(drag, window, QStringLiteral("answer file ") + listFile(list)));
            ASSERT_EQ(told(drag.next("status")), "1 copy");
            ASSERT_TRUE(drag(QStringLiteral("drop ") + target(window)));
            ASSERT_EQ(told(drag.next("finished")), "1 copy");
            ASSERT_TRUE(QTest::qWaitFor([&] { return names(host).contains(p); }, kWaitMs));
            // The drop has been gone through whole (what it names is known
            // as its photos are added): nothing is named while the dialog
            // is still open.
            if (behind) {
                EXPECT_EQ(env.messages.size(), messages)
                    << "named over the dialog: " << env.messages.back().text.left(200).toStdString();
            }
            dialog.reset();
            // What could not be opened is named once the dialog has closed.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return env.messages.size() >= messages + std::size_t(messagesToCome); }, kWaitMs));
            for (const QString &name : names(host))
                if (!before.contains(name))
                    opened << QString(name).replace(path, QStringLiteral("FOLDER"));
            for (std::size_t i = messages; i < env.messages.size(); ++i)
                said << QString(env.messages[i].text).replace(path, QStringLiteral("FOLDER"));
        };
        for (const auto &row : rows) {
            SCOPED_TRACE(row.name);
            QStringList onTheWindow, namedOnTheWindow, behind, namedBehind;
            ASSERT_NO_FATAL_FAILURE(dropInto(row, false, onTheWindow, namedOnTheWindow, 0));
            ASSERT_NO_FATAL_FAILURE(dropInto(row, true, behind, namedBehind, namedOnTheWindow.size()));
            EXPECT_EQ(behind, onTheWindow);
            EXPECT_EQ(namedBehind, namedOnTheWindow);
        }
        window->close();
    });
    EXPECT_EQ(code, 0);
}

#endif
