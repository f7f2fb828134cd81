// Photographs dropped on the preview while a dialog or a message is open in
// front of the window.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QTimer;
class QWidget;

// Qt refuses every drop on a window that a modal dialog blocks, before any
// widget sees it. On X11 this takes the drop protocol (XDND) for the window
// itself while a dialog blocks it: a drop of files on the target widget's
// area is accepted as a copy, and its URLs are handed on once the dragging
// program has sent them. A drag is taken from its first message behind a
// dialog to its end, also when the dialog closes before the drop; one that
// no dialog overtakes stays Qt's. Elsewhere (Wayland) a drop behind a
// dialog stays refused.
//
// What the dragging program sends is bounded: a list of at most 1,024 types
// and 1 MiB of URLs; it has a few seconds to send them, after which the drop
// ends as refused.
class DropBehindDialog : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // target: the widget whose area takes drops (the preview's viewport).
    explicit DropBehindDialog(QWidget *target, QObject *parent = nullptr);
    ~DropBehindDialog() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

signals:
    // The URLs dropped, delivered from the event loop.
    void dropped(const QList<QUrl> &urls);

private:
    struct Atoms;
    bool blocked() const;
    bool onTarget(int rootX, int rootY) const;
    bool clientMessage(const void *event);
    bool selectionNotify(const void *event);
    bool offersUriList(quint32 source, const quint32 *types, bool moreTypes) const;
    void answer(quint32 type, quint32 flags, quint32 action);
    void finish(bool accepted);
    void reset();

    QPointer<QWidget> m_target;
    Atoms *m_atoms = nullptr;
    // The drag under way over the window: the dragging program's window,
    // whether a dialog has made it this one's, whether it offers a list of
    // URLs, whether the pointer was last over the target, and the drop
    // awaiting its data.
    quint32 m_source = 0;
    bool m_ours = false;
    bool m_offersUris = false;
    bool m_accepting = false;
    bool m_awaitingData = false;
    QTimer *m_dataDeadline = nullptr;
};
