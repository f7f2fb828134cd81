// The boxes that wait for an answer (a dialog or message box run in a loop
// of its own, application modal) shown while a case runs: each is read and
// closed as soon as its loop runs, so that a case never waits on a box
// nobody answers. Boxes the case opens itself are named to expect().
#pragma once

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <gtest/gtest.h>

class ModalBoxWatch : public QObject
{
public:
    // Unexpected: each box fails the case at once with its text. Counted:
    // each box is only recorded, for the case to judge.
    enum Mode { Unexpected, Counted };

    explicit ModalBoxWatch(Mode mode) : m_mode(mode) { qApp->installEventFilter(this); }
    ~ModalBoxWatch() override { qApp->removeEventFilter(this); }
    ModalBoxWatch(const ModalBoxWatch &) = delete;
    ModalBoxWatch &operator=(const ModalBoxWatch &) = delete;

    void expect(QDialog *box) { m_expected.insert(box); }

    // What the user read in each box, in the order they were shown.
    const QStringList &texts() const { return m_texts; }

    // Waits for the condition as QTest::qWaitFor does, and stops as soon as
    // a box shows: a case then ends on the box, not on what the box took
    // from it (the active window, the keyboard). False unless the condition
    // held with no box shown.
    template <typename Condition>
    bool waitFor(Condition condition, int milliseconds)
    {
        const int before = m_texts.size();
        return QTest::qWaitFor([&] { return m_texts.size() > before || condition(); }, milliseconds) &&
               m_texts.size() == before;
    }
    // The window of widget active and shown, as QTest::qWaitForWindowActive
    // waits for it.
    bool waitForActive(QWidget *widget, int milliseconds)
    {
        return waitFor(
            [widget] {
                QWindow *window = widget->window()->windowHandle();
                return window && window->isActive() && window->isExposed();
            },
            milliseconds);
    }

    // A message box's text, a report's text, else its labels' texts.
    static QString textOf(const QDialog &box)
    {
        if (auto *message = qobject_cast<const QMessageBox *>(&box))
            return message->text();
        if (auto *report = box.findChild<QTextEdit *>())
            return report->toPlainText();
        QStringList labels;
        for (const QLabel *label : box.findChildren<QLabel *>())
            labels << label->text();
        return box.windowTitle() + QStringLiteral(": ") + labels.join(QLatin1Char(' '));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *box = qobject_cast<QDialog *>(watched);
        if (!box || !box->isWindow() || box->windowModality() != Qt::ApplicationModal || m_expected.contains(box))
            return false;
        const QString text = textOf(*box);
        m_texts << text;
        if (m_mode == Unexpected)
            ADD_FAILURE() << "a box the case did not expect: " << text.toStdString();
        // Closed once its own loop runs: closed while being shown, the box
        // would leave its loop running with nothing to end it.
        QPointer<QDialog> shown(box);
        QMetaObject::invokeMethod(
            box,
            [shown] {
                if (shown)
                    shown->reject();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    Mode m_mode;
    QSet<QDialog *> m_expected;
    QStringList m_texts;
};
