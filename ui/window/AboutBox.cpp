// The about box.
#include "ui/window/AboutBox.h"

#include "platform/ProductInfo.h"
#include "ui/window/AboutBoxLabel.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// One reader serves the whole program: productVersion calls it, and setVersionReader swaps it,
// possibly for null.
AboutBox::VersionReader versionReader = &ProductInfo::productVersion;

// The credits of the installation, else the built-in ones; read as Latin-1
// up to the first zero byte.
QString creditsText()
{
    // The "AppData:" prefix is resolved through Qt's directory search paths; when it leads to no
    // readable file, open fails and the copy in the resources is tried.
    QFile file(QStringLiteral("AppData:AboutBox/Credits.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        file.setFileName(QStringLiteral(":/credits.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return QString();
    }
    const QByteArray bytes = file.readAll();
    // indexOf gives -1 when there is no zero byte, and the whole file is used; for "ab\0cd" it
    // gives 2, so "ab" is kept.
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
}

} // namespace

AboutBox::AboutBox(QWidget *parent)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setStyleSheet(QStringLiteral("QLabel { padding: 0 0 0 0; }"));
    setObjectName(QStringLiteral("AboutBox"));

    // The labels are made without a parent; setting the layouts below hands them to the frame, and
    // the frame to the box, which then deletes them.
    m_productLogo = new AboutBoxLabel;
    m_productLogo->setAlignment(Qt::AlignHCenter);
    m_productLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_productLogo->setPixmap(QPixmap(QStringLiteral(":/product_logo.png")));

    auto *layout = new QVBoxLayout;
    layout->setSpacing(2);
    layout->addWidget(m_productLogo);
    layout->addSpacing(20);

    // No text format is set, so QLabel detects the bold tags as rich text; with no known version
    // the line reads "Product Version: ?.?.? x64 Release".
    auto *version = new AboutBoxLabel(tr("Product Version: <b>") + productVersion() + tr(" x64") +
                                      tr(" Release") + QStringLiteral("</b>"));
    // The toolkit the program runs with, which may be newer than the one it
    // was built against.
    auto *qtVersion = new AboutBoxLabel(tr("Qt Version: <b>%1</b>").arg(QLatin1String(qVersion())));
    auto *credits = new AboutBoxLabel;
    // Plain text keeps any "<" or "&" in the credits file from being taken as markup.
    credits->setTextFormat(Qt::PlainText);
    credits->setText(creditsText());
    credits->setAlignment(Qt::AlignHCenter);
    layout->addWidget(version);
    layout->addWidget(qtVersion);
    layout->addWidget(credits);

    m_companyLogo = new AboutBoxLabel;
    m_companyLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_companyLogo->setPixmap(QPixmap(QStringLiteral(":/company_logo.png")));
    auto *notice = new AboutBoxLabel(ProductInfo::copyrightNotice());
    notice->setWordWrap(true);
    notice->setMargin(20);
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(2);
    bottom->addWidget(m_companyLogo);
    bottom->addWidget(notice, 0, Qt::AlignBottom);
    layout->addLayout(bottom);

    layout->setSizeConstraint(QLayout::SetFixedSize);
    setSizeGripEnabled(false);
    // Without a title bar a window manager may draw no frame around the
    // box: it draws its own, and everything above lies inside it.
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("aboutBoxFrame"));
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLayout(layout);
    auto *outer = new QVBoxLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    // Both layouts hold their widget at its size hint, so the box fits its texts and cannot be
    // resized.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->addWidget(frame);
    setLayout(outer);

    // A label keeps the mouse events it handles, so a click on one never reaches the box's own
    // handlers; those serve the frame and the gaps between labels.
    for (AboutBoxLabel *label : {m_productLogo, m_companyLogo, version, qtVersion, credits, notice})
        connect(label, &AboutBoxLabel::clicked, this, &QDialog::accept);
}

QString AboutBox::productVersion()
{
    // A null reader and an empty answer end alike, in the placeholder.
    const QString version = versionReader ? versionReader() : QString();
    return version.isEmpty() ? QStringLiteral("?.?.?") : version;
}

AboutBox::VersionReader AboutBox::setVersionReader(VersionReader reader)
{
    const VersionReader previous = versionReader;
    versionReader = reader;
    return previous;
}

void AboutBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void AboutBox::mouseReleaseEvent(QMouseEvent *event)
{
    // A release counts only after a left press that reached the box, so one whose press went
    // elsewhere does not close it.
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        accept();
    }
}
