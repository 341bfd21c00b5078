/*
 * Builds a button that takes no focus by click or Tab.
 */
#include "app/tabs/CKDumbButton.h"

CKDumbButton::CKDumbButton(const QRect& frame, QWidget* parent) : ZEPButton(frame, parent)
{
    setFocusPolicy(Qt::NoFocus);
}
