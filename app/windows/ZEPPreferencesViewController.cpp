/*
 * Supplies the defaults of a preferences pane: a toolbar picture looked up by name and an
 * identifier taken from its class.
 */
#include "app/windows/ZEPPreferencesViewController.h"

#include "platform/ui/ZEPImageNamed.h"

ZEPPreferencesViewController::ZEPPreferencesViewController(QWidget* parent)
    : QWidget(parent)
{
}

QImage ZEPPreferencesViewController::toolbarImage() const { return ZEPImageNamed(toolbarImageName()); }

// metaObject() is virtual, so a subclass declaring Q_OBJECT gives its own name. Renaming the class
// changes the identifier, and a choice stored under the old name no longer matches.
QString ZEPPreferencesViewController::identifier() const { return QString::fromLatin1(metaObject()->className()); }
