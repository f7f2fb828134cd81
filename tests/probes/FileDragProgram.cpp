// Another program's window, a file manager's, for the tests that drop files
// on the program's window from outside it: it shows itself with the title
// "Files" at the position given and holds the files given; the left button
// pressed on it drags them out as a copy, through the window system. On
// standard output it says where its middle is on the screen once it is drawn
// ("at X Y", again whenever it is moved), "dragging" when the drag starts,
// "action N" whenever the window under the pointer takes (1, a copy) or
// refuses (0) the files, and "ended N" (1 dropped, 0 refused) when the drag
// ends.
//
//   ampliro_test_file_drag X Y FILE...
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPoint>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class FileDragWindow : public QWidget
{
public:
    explicit FileDragWindow(const QList<QUrl> &files) : m_files(files)
    {
        setWindowTitle(QStringLiteral("Files"));
        resize(160, 120);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || m_dragging)
            return;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls(m_files);
        drag->setMimeData(data);
        QObject::connect(drag, &QDrag::actionChanged, [](Qt::DropAction action) { say("action", int(action)); });
        m_dragging = true;
        say("dragging");
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        say("ended", int(action));
        m_dragging = false;
    }
    // Once drawn, the window is where the window manager put it.
    void moveEvent(QMoveEvent *) override
    {
        if (m_drawn)
            sayWhere();
    }
    void paintEvent(QPaintEvent *) override
    {
        m_drawn = true;
        sayWhere();
    }

private:
    static void say(const char *what, int value = -1)
    {
        if (value < 0)
            std::printf("%s\n", what);
        else
            std::printf("%s %d\n", what, value);
        std::fflush(stdout);
    }
    void sayWhere()
    {
        const QPoint middle = mapToGlobal(rect().center());
        if (middle == m_said)
            return;
        m_said = middle;
        std::printf("at %d %d\n", middle.x(), middle.y());
        std::fflush(stdout);
    }

    QList<QUrl> m_files;
    QPoint m_said{-1, -1};
    bool m_drawn = false;
    bool m_dragging = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s X Y FILE...\n", argv[0]);
        return 2;
    }
    QList<QUrl> files;
    for (int i = 3; i < argc; ++i)
        files << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
    FileDragWindow window(files);
    window.move(QString::fromLatin1(argv[1]).toInt(), QString::fromLatin1(argv[2]).toInt());
    window.show();
    return application.exec();
}
