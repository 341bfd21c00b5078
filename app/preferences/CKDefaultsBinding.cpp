/*
 * Ties a control to one key of a defaults object in both directions. A shared helper shows the
 * value at once and again on each change of the key; the control's own signal writes the default.
 * The control is the context of these connections, so they end with it. The defaults object is
 * held by reference and must outlive the controls.
 */
#include "app/preferences/CKDefaultsBinding.h"

#include "platform/UserDefaults.h"
#include "platform/ValueTransformer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace CKDefaultsBinding {

namespace {

// Runs show now and whenever key changes, while control lives.
template <typename Show>
void follow(QWidget* control, UserDefaults& defaults, const QString& key, Show show)
{
    show();
    QObject::connect(&defaults, &UserDefaults::valueChanged, control, [key, show](const QString& changed) {
        if (changed == key)
            show();
    });
}

} // namespace

void bindSelectedTag(QComboBox* popUp, UserDefaults& defaults, const QString& key)
{
    follow(popUp, defaults, key, [popUp, &defaults, key] {
        const QSignalBlocker blocker(popUp);
        // findData() gives -1 for a value no item has, and index -1 clears the selection.
        popUp->setCurrentIndex(popUp->findData(qlonglong(defaults.integerForKey(key))));
    });
    // activated comes from a user's choice and not from setCurrentIndex(), so showing a value
    // never stores it.
    QObject::connect(popUp, &QComboBox::activated, popUp, [popUp, &defaults, key](int index) {
        defaults.setInteger(popUp->itemData(index).toLongLong(), key);
    });
}

void bindChecked(QAbstractButton* checkBox, UserDefaults& defaults, const QString& key)
{
    follow(checkBox, defaults, key, [checkBox, &defaults, key] {
        // setChecked() emits toggled too; unblocked, merely showing a registered value would store
        // it.
        const QSignalBlocker blocker(checkBox);
        checkBox->setChecked(defaults.boolForKey(key));
    });
    QObject::connect(checkBox, &QAbstractButton::toggled, checkBox,
                     [&defaults, key](bool checked) { defaults.setBool(checked, key); });
}

void bindValue(QDoubleSpinBox* spinBox, UserDefaults& defaults, const QString& key)
{
    follow(spinBox, defaults, key, [spinBox, &defaults, key] {
        // setValue() clamps and rounds, so without the blocker a stored 0.123 shown with two
        // decimals would be written back as 0.12.
        const QSignalBlocker blocker(spinBox);
        spinBox->setValue(defaults.doubleForKey(key));
    });
    QObject::connect(spinBox, &QDoubleSpinBox::valueChanged, spinBox,
                     [&defaults, key](double value) { defaults.setDouble(value, key); });
}

void bindText(QLineEdit* field, UserDefaults& defaults, const QString& key, const QString& transformerName)
{
    const auto show = [field, &defaults, key, transformerName] {
        const auto transformer = ValueTransformer::valueTransformerForName(transformerName);
        const QVariant value = defaults.objectForKey(key);
        // setText() does not emit editingFinished, so no blocker is needed here.
        field->setText((transformer ? transformer->transformedValue(value) : value).toString());
    };
    follow(field, defaults, key, show);
    QObject::connect(field, &QLineEdit::editingFinished, field, [field, &defaults, key, transformerName, show] {
        const auto transformer = ValueTransformer::valueTransformerForName(transformerName);
        const QVariant value = transformer ? transformer->reverseTransformedValue(field->text()) : field->text();
        // An invalid variant is the transformer's refusal. Without a transformer the plain text is
        // stored, and even an empty string makes a valid variant.
        if (!value.isValid()) {
            QApplication::beep();
            show();
            return;
        }
        defaults.setObject(value, key);
        show(); // in the transformer's own form, also when the value did not change
    });
}

} // namespace CKDefaultsBinding
