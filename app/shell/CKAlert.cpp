#include "app/shell/CKAlert.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

// The names of the message box's own labels of the message and of the informative text.
const char* const kMessageLabelName = "qt_msgbox_label";
const char* const kInformativeLabelName = "qt_msgbox_informativelabel";
// The name of the area the informative text scrolls in, when it does.
const char* const kScrollerName = "informativeTextScroller";

// The width the text takes in an alert on that screen (the message box's own limit, less its
// icon and margins).
int textWidth(const QRect& available) { return std::max(200, std::min(available.width() / 2, 500) - 100); }

// The text with a place to break after each character of every word wider than width (a long
// name without spaces: a preset's, a file's), which a label would otherwise show on one line
// past the alert's edge, or widen the alert for; the text itself where no word is that wide.
QString breakableText(const QString& text, const QFontMetrics& metrics, int width)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString broken;
    qsizetype from = 0;
    for (const QString& word : text.split(spaces, Qt::SkipEmptyParts)) {
        const qsizetype at = text.indexOf(word, from);
        broken += text.mid(from, at - from);
        from = at + word.size();
        if (metrics.horizontalAdvance(word) <= width) {
            broken += word;
            continue;
        }
        for (const QChar c : word) {
            broken += c;
            if (!c.isHighSurrogate())
                broken += QChar(0x200B); // zero width space: a line may break here
        }
    }
    return broken + text.mid(from);
}

// A label showing text in label's place, which stays (the message box reads its text from
// it) but hidden; the new label is in no layout yet.
QLabel* labelInPlaceOf(QLabel* label, const QString& text)
{
    label->hide();
    auto* shown = new QLabel(text);
    shown->setTextFormat(label->textFormat());
    shown->setWordWrap(true);
    shown->setFont(label->font());
    shown->setTextInteractionFlags(label->textInteractionFlags());
    shown->setContentsMargins(label->contentsMargins());
    return shown;
}

} // namespace

CKAlert::CKAlert(QWidget* parent) : QMessageBox(parent)
{
    setIcon(QMessageBox::Warning);
    setTextFormat(Qt::PlainText);
}

CKAlert* CKAlert::alertWithMessage(const QString& message, const QString& defaultButton,
                                   const QString& alternateButton, const QString& otherButton,
                                   const QString& informativeText)
{
    auto* alert = new CKAlert;
    alert->setText(message);
    alert->setInformativeText(informativeText);
    alert->addButtonWithTitle(defaultButton.isEmpty() ? tr("OK") : defaultButton, DefaultReturn);
    if (!alternateButton.isEmpty())
        alert->addButtonWithTitle(alternateButton, AlternateReturn);
    if (!otherButton.isEmpty())
        alert->addButtonWithTitle(otherButton, OtherReturn);
    return alert;
}

CKAlert* CKAlert::alertWithError(const Error& error)
{
    auto* alert = new CKAlert;
    alert->setText(error.description());
    alert->setInformativeText(!error.localizedFailureReason.isEmpty() ? error.localizedFailureReason
                                                                      : error.localizedRecoverySuggestion);
    const QStringList options =
        error.localizedRecoveryOptions.isEmpty() ? QStringList{tr("OK")} : error.localizedRecoveryOptions;
    for (qsizetype i = 0; i < options.size(); ++i)
        alert->addButtonWithTitle(options.at(i), FirstButtonReturn + int(i));
    return alert;
}

void CKAlert::setAlertStyle(Style style)
{
    switch (style) {
    case Style::Warning:
        setIcon(QMessageBox::Warning);
        break;
    case Style::Informational:
        setIcon(QMessageBox::Information);
        break;
    case Style::Critical:
        setIcon(QMessageBox::Critical);
        break;
    }
}

QAbstractButton* CKAlert::addButtonWithTitle(const QString& title, int returnCode)
{
    const bool first = buttons_.empty();
    const bool cancels = title == tr("Cancel");
    QPushButton* button = addButton(title, cancels ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    buttons_.emplace_back(button, returnCode);
    if (first)
        setDefaultButton(button);
    // Escape presses the "Cancel" button, else the last one.
    QAbstractButton* escape = nullptr;
    for (const auto& [candidate, code] : buttons_) {
        if (candidate->text() == tr("Cancel"))
            escape = candidate;
    }
    setEscapeButton(escape ? escape : buttons_.back().first);
    return button;
}

int CKAlert::returnCode() const
{
    QAbstractButton* clicked = clickedButton();
    if (!clicked)
        clicked = escapeButton();
    for (const auto& [button, code] : buttons_) {
        if (button == clicked)
            return code;
    }
    return buttons_.empty() ? DefaultReturn : buttons_.back().second;
}

QAbstractButton* CKAlert::buttonWithReturnCode(int returnCode) const
{
    for (const auto& [button, code] : buttons_) {
        if (code == returnCode)
            return button;
    }
    return nullptr;
}

void CKAlert::pressButtonWithReturnCode(int returnCode)
{
    if (QAbstractButton* button = buttonWithReturnCode(returnCode))
        button->click();
}

void CKAlert::showEvent(QShowEvent* event)
{
    fitInformativeTextOnScreen();
    wrapLongWords();
    // Sizes the alert to what it holds and centres it on its window, moved onto the screen
    // where it would not be on it there.
    QMessageBox::showEvent(event);
    shrinkToScreen();
}

void CKAlert::fitInformativeTextOnScreen()
{
    auto* label = findChild<QLabel*>(QLatin1String(kInformativeLabelName), Qt::FindDirectChildrenOnly);
    auto* grid = qobject_cast<QGridLayout*>(layout());
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!label || label->isHidden() || !grid || !screen || label->text().isEmpty())
        return;
    const QRect available = screen->availableGeometry();
    // The width the text takes, and the most of the screen's height it may fill.
    const int width = textWidth(available);
    const int most = available.height() / 2;
    if (label->heightForWidth(width) <= most)
        return;
    const int index = grid->indexOf(label);
    if (index < 0)
        return;
    int row = 0, column = 0, rows = 1, columns = 1;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    // The message box keeps sizing its own label for the whole text: that one stays (it holds
    // the informative text) but hidden, and a label of the same text scrolls in its place.
    grid->removeWidget(label);
    QLabel* text = labelInPlaceOf(label, breakableText(label->text(), label->fontMetrics(), width));
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QLatin1String(kScrollerName));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setWidget(text);
    scroller->setMinimumWidth(width + scroller->verticalScrollBar()->sizeHint().width());
    scroller->setFixedHeight(most);
    grid->addWidget(scroller, row, column, rows, columns);
    // The alert's children were shown before this show event: one made now is shown by hand,
    // or the message box would size the alert without it and centre a window of that size,
    // which then grows down past the screen's bottom.
    scroller->show();
}

void CKAlert::wrapLongWords()
{
    auto* grid = qobject_cast<QGridLayout*>(layout());
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!grid || !screen)
        return;
    const int width = textWidth(screen->availableGeometry());
    for (const char* name : {kMessageLabelName, kInformativeLabelName}) {
        auto* label = findChild<QLabel*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        const int index = label && !label->isHidden() ? grid->indexOf(label) : -1;
        if (index < 0)
            continue;
        const QString broken = breakableText(label->text(), label->fontMetrics(), width);
        if (broken == label->text())
            continue;
        int row = 0, column = 0, rows = 1, columns = 1;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        grid->removeWidget(label);
        QLabel* shown = labelInPlaceOf(label, broken);
        shown->setParent(this);
        grid->addWidget(shown, row, column, rows, columns);
        shown->show();
    }
}

void CKAlert::shrinkToScreen()
{
    auto* scroller = findChild<QScrollArea*>(QLatin1String(kScrollerName), Qt::FindDirectChildrenOnly);
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!scroller || !screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame the window system puts around the alert: its own once it has been on the
    // screen, else as its window's.
    int frame = frameGeometry().height() - height();
    if (const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr)
        frame = std::max(frame, window->frameGeometry().height() - window->height());
    const int excess = height() + frame - available.height();
    if (excess <= 0)
        return;
    // A few lines of the list still show. (Its height is the one fixed for it: it may not be
    // laid out yet.)
    const int shortest = 3 * fontMetrics().lineSpacing();
    const int taken = std::min(excess, scroller->maximumHeight() - shortest);
    if (taken <= 0)
        return;
    scroller->setFixedHeight(scroller->maximumHeight() - taken);
    setFixedHeight(height() - taken);
    move(x(), available.top());
}
