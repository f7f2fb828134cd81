// The small modal dialog in which a setting (or a size preset) gets its
// name, category and description before it is stored.
#pragma once

#include <QDialog>
#include <QStringList>

class FilterParameters;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTextEdit;

// The dialog only collects values: the caller reads them after exec
// accepted it, names the file and writes it. Built on the caller's stack for
// one use. Return does what OK does (in the description it starts a new
// line, as in any text of several lines), Escape what Cancel does.
class EditSettingsDlg : public QDialog
{
    Q_OBJECT

public:
    // categories fill the "Existing" list in the given order; showCategory
    // false hides the category group (its state stays as set up);
    // offerAutoRotate adds the auto-rotate check box, checked.
    EditSettingsDlg(QWidget *parent, const QString &name, const QString &category,
                    const QStringList &categories, const QString &description, bool showCategory,
                    bool offerAutoRotate);

    // Sets the auto-rotate option ('SSa8') of parameters from the check box
    // when the dialog has one.
    void applyAutoRotate(FilterParameters &parameters) const;

    // The category the radio buttons choose: empty for "None" (or none
    // checked), the category chosen in the list for "Existing" (as written:
    // the list spells each as the settings tree does), the typed text for
    // "New".
    QString chosenCategory() const;
    // The description without leading and trailing white space.
    QString trimmedDescription() const;

    // The inputs, which callers read after acceptance. autoRotateCheck is
    // null without the auto-rotate option. The name and the new category
    // are edited as written, every character as it is (an unchanged name
    // is stored unchanged).
    QRadioButton *noneCategoryButton = nullptr;
    QRadioButton *existingCategoryButton = nullptr;
    QRadioButton *newCategoryButton = nullptr;
    QComboBox *categoryCombo = nullptr;
    QLineEdit *newCategoryEdit = nullptr;
    QLineEdit *nameEdit = nullptr;
    QTextEdit *descriptionEdit = nullptr;
    QCheckBox *autoRotateCheck = nullptr;

public slots:
    // Refuses a name that is empty or only white space, which would name a
    // hidden file that no list shows.
    void accept() override;
    // Activates the dialog and puts the keyboard focus into the name.
    void grabFocus();

};
