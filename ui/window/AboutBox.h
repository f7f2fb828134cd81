// The product's about box: logo, product and Qt versions, credits, company
// logo and copyright notice. Any left click closes it.
#pragma once

#include <QDialog>

class AboutBoxLabel;

class AboutBox : public QDialog
{
    Q_OBJECT

public:
    // Run with exec() from the window's about command.
    explicit AboutBox(QWidget *parent);

    // The version of the running program, "?.?.?" when it cannot be told.
    static QString productVersion();

    // Where productVersion comes from (the build's version by default); an
    // empty answer means none is known. Returns the reader it replaces.
    using VersionReader = QString (*)();
    static VersionReader setVersionReader(VersionReader reader);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AboutBoxLabel *m_productLogo = nullptr;
    AboutBoxLabel *m_companyLogo = nullptr;
    bool m_pressed = false;
};
