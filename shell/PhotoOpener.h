// The ways a stand-alone window takes photographs after it opened: a prompt
// over the empty preview with a button that opens a file dialog, Ctrl+O for
// the same dialog, and photographs or folders dropped on the preview.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <functional>

class FilterWindow;
class IHostAdapter;
class QLabel;
class QPushButton;
class QUrl;
class QWidget;

class PhotoOpener : public QObject
{
    Q_OBJECT
public:
    // open receives the chosen or dropped paths (files or folders) and does
    // the format checks; the dialog lists the files with extensions
    // (without dots) unless asked for all files. The opener lives as long as the window.
    PhotoOpener(FilterWindow *window, IHostAdapter *adapter, const QStringList &extensions,
                std::function<void(const QStringList &)> open);

public slots:
    // Asks for photographs with a file dialog and opens those chosen.
    void choosePhotos();

private:
    // Where the dialog starts: the folder of the photo shown, else the last
    // folder photos were chosen from, else the user's pictures folder,
    // else home; the first of them that is a folder now.
    QString startFolder() const;
    void openDropped(const QList<QUrl> &urls);
    void updatePrompt();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPointer<FilterWindow> m_window;
    IHostAdapter *m_adapter = nullptr;
    std::function<void(const QStringList &)> m_open;
    QPointer<QWidget> m_prompt;
    QPointer<QLabel> m_promptText;
    // The prompt's text in its two lines.
    QString m_promptLines;
    QPointer<QWidget> m_viewport;
    // The preview, its own least size, and the least size that shows the
    // prompt whole.
    QPointer<QWidget> m_view;
    QSize m_viewMinimum;
    QSize m_promptMinimum;
    QStringList m_extensions;
    QString m_lastFolder;
};
