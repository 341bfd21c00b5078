/*
 * Builds the editor's preference pane: an output device pop-up, colour wells and duration fields.
 * The duration fields are bound straight to the user defaults. The colours go through
 * editorSettings_, a copy of the editor controller's settings that is loaded in viewWillAppear(),
 * changed by the wells, and handed back on each change and in viewWillDisappear(). The pop-up is
 * refilled from the playback controller's device list, and a device is stored only when the user
 * picks an item.
 */
#include "app/preferences/CKEditorPreferencesController.h"

#include "app/preferences/CKColorWell.h"
#include "app/preferences/CKDefaultsBinding.h"
#include "app/shell/ClipdeckDefaults.h"
#include "clipdeck/CKPlaybackController.h"
#include "editor/sheet/CKEditorController.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AppKitExtensions.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Each item of the device pop-up keeps its device's uid here.
constexpr int kDeviceUIDRole = Qt::UserRole + 1;

struct WellInfo {
    const char* key;
    const char* label;
};
// The order matters twice: it sets each well's place in the grid, and updateColorWellKeys() pairs
// wells and keys by index. The labels are only marked for translation here; tr() looks them up
// when the pane is built, so the context must stay the class name.
const WellInfo kWells[] = {
    {"backgroundColor", QT_TRANSLATE_NOOP("CKEditorPreferencesController", "Background")},
    {"trackOneColor", QT_TRANSLATE_NOOP("CKEditorPreferencesController", "Left channel")},
    {"trackTwoColor", QT_TRANSLATE_NOOP("CKEditorPreferencesController", "Right channel")},
    {"trackOneSecondaryColor", QT_TRANSLATE_NOOP("CKEditorPreferencesController", "Left channel shading")},
    {"trackTwoSecondaryColor", QT_TRANSLATE_NOOP("CKEditorPreferencesController", "Right channel shading")},
    {"fadeColor", QT_TRANSLATE_NOOP("CKEditorPreferencesController", "Fades")},
    {"selectionColor", QT_TRANSLATE_NOOP("CKEditorPreferencesController", "Selection")},
};

QDoubleSpinBox* durationField(QWidget* parent, const ClipdeckEditorDuration& duration)
{
    auto* field = new QDoubleSpinBox(parent);
    field->setRange(duration.minimum, duration.maximum);
    field->setDecimals(2);
    field->setSingleStep(0.05);
    field->setSuffix(QObject::tr(" s"));
    // Bound after the range and decimals are set, because binding shows the stored value at once
    // and the spin box fits it to the limits it has at that moment.
    CKDefaultsBinding::bindValue(field, UserDefaults::standardUserDefaults(), QString::fromLatin1(duration.key));
    return field;
}

} // namespace

CKEditorPreferencesController::CKEditorPreferencesController(QWidget* parent)
    : ZEPPreferencesViewController(parent),
      editorOutputButton_(new QComboBox(this)),
      resetButton_(new QPushButton(tr("Reset Colors"), this)),
      minimumScrubDurationField_(durationField(this, kClipdeckMinimumScrubDuration)),
      scrubDurationField_(durationField(this, kClipdeckScrubDuration)),
      fadeDurationField_(durationField(this, kClipdeckDefaultFadeDuration))
{
    auto* form = new QFormLayout(this);
    form->setContentsMargins(24, 20, 24, 20);
    editorOutputButton_->setMinimumWidth(240);
    form->addRow(tr("Play the editor through:"), editorOutputButton_);
    // activated is sent for the user's choice alone, so refilling the pop-up in code does not
    // store a device.
    connect(editorOutputButton_, &QComboBox::activated, this, [this] { updateOutputDevice(); });

    auto* colors = new QGridLayout;
    for (std::size_t i = 0; i < std::size(kWells); ++i) {
        auto* well = new CKColorWell(this);
        wells_.push_back(well);
        connect(well, &CKColorWell::colorChosen, this, &CKEditorPreferencesController::colorUpdated);
        // Four wells go into each pair of columns: index 5, the fade colour, gets row 1 with its
        // label in column 2 and its well in column 3.
        const int row = int(i) % 4;
        const int column = int(i) / 4 * 2;
        colors->addWidget(new QLabel(tr(kWells[i].label), this), row, column);
        colors->addWidget(well, row, column + 1);
    }
    // Seven wells leave row 3 of the second pair free for this button; an eighth would land on the
    // same cells.
    colors->addWidget(resetButton_, 3, 2, 1, 2, Qt::AlignRight);
    form->addRow(tr("Colors:"), colors);
    connect(resetButton_, &QPushButton::clicked, this, &CKEditorPreferencesController::resetColors);

    form->addRow(tr("Shortest scrub:"), minimumScrubDurationField_);
    form->addRow(tr("Scrub length:"), scrubDurationField_);
    form->addRow(tr("Default fade length:"), fadeDurationField_);

    // The wells need their keys before any settings are shown, since setEditorSettings() looks up
    // each colour by its well's key.
    updateColorWellKeys();
    connect(CKPlaybackController::sharedPlaybackController(), &CKPlaybackController::outputDevicesChanged, this,
            &CKEditorPreferencesController::deviceListChanged);
}

CKEditorPreferencesController::~CKEditorPreferencesController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Rebuilds the whole list: the default device at index 0, a separator at 1, the connected devices
// from 2 on. The stored choice is only read here, never written.
void CKEditorPreferencesController::updateOutputPopUpButton()
{
    const QString stored = UserDefaults::standardUserDefaults().stringForKey(CKEditorController::OutputDeviceKey);
    editorOutputButton_->clear();
    // Drops the name of a missing device left by an earlier fill.
    editorOutputButton_->setPlaceholderText(QString());
    editorOutputButton_->addItem(tr("Default Output Device"), kDefaultDeviceTag);
    editorOutputButton_->insertSeparator(1);
    // A stored uid starts at -1 and stays there unless a device below matches it.
    int selected = stored.isEmpty() ? 0 : -1;
    const auto devices = CKPlaybackController::outputDevices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const QString& uid = devices[i].uid;
        // The item's tag is its place in the device list, so kDefaultDeviceTag must be a value no
        // such index takes; updateOutputDevice() tells the default item by it.
        editorOutputButton_->addItem(devices[i].name, int(i));
        editorOutputButton_->setItemData(editorOutputButton_->count() - 1, uid, kDeviceUIDRole);
        if (!stored.isEmpty() && uid == stored)
            selected = editorOutputButton_->count() - 1;
    }
    // The name is taken as everything after the first colon of the stored uid: "a:b:c" shows as
    // "b:c".
    if (selected < 0) // the stored device is not connected: show its name, select nothing
        editorOutputButton_->setPlaceholderText(tr("%1 (not connected)").arg(stored.section(QLatin1Char(':'), 1)));
    editorOutputButton_->setCurrentIndex(selected);
}

void CKEditorPreferencesController::updateOutputDevice()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QString key = CKEditorController::OutputDeviceKey;
    bool changed = false;
    if (editorOutputButton_->currentData().toInt() == kDefaultDeviceTag) {
        // The default device is kept as the absence of a value, so choosing it removes the key,
        // and choosing it again changes nothing.
        if (defaults.objectForKey(key).isValid()) {
            defaults.removeObjectForKey(key);
            changed = true;
        }
    } else {
        const QString uid = editorOutputButton_->currentData(kDeviceUIDRole).toString();
        // An item without a uid is ignored, and picking the stored device again neither writes nor
        // notifies.
        if (!uid.isEmpty() && uid != defaults.stringForKey(key)) {
            defaults.setObject(uid, key);
            changed = true;
        }
    }
    // Posted after the defaults are written, so an observer that reads the key finds the new
    // choice.
    if (changed)
        NotificationCenter::defaultCenter().post(CKEditorController::OutputDeviceChangedNotification);
}

void CKEditorPreferencesController::deviceListChanged()
{
    // Only the user's pick stores a device: a list that changes keeps the stored choice.
    updateOutputPopUpButton();
}

CKColorWell* CKEditorPreferencesController::colorWellForKey(const QString& key) const
{
    for (CKColorWell* well : wells_)
        if (well->key() == key)
            return well;
    // Null when no well has the key; callers have to check.
    return nullptr;
}

void CKEditorPreferencesController::updateColorWellKeys()
{
    // wells_ must hold no more entries than kWells; the constructor fills it with one for each.
    for (std::size_t i = 0; i < wells_.size(); ++i)
        wells_[i]->setKey(QString::fromLatin1(kWells[i].key));
}

void CKEditorPreferencesController::viewWillAppear()
{
    updateOutputPopUpButton();
    updateColorWellKeys();
    CKEditorController* editor = CKEditorController::sharedEditorController();
    setEditorSettings(editor->editorSettings()); // writes the default colours when none are stored
    // The flag is never cleared, so showing the pane again does not add a second observer.
    if (!boundToEditorController_) {
        boundToEditorController_ = true;
        editor->observeKey(CKEditorController::EditorSettingsKey, this,
                           [this](const QVariant&, const QVariant& now) { setEditorSettings(now.toMap()); });
    }
}

void CKEditorPreferencesController::viewWillDisappear()
{
    // The whole map goes back, entries that are not well colours included, so editorSettings_ must
    // keep those intact.
    CKEditorController::sharedEditorController()->setEditorSettings(editorSettings_);
}

void CKEditorPreferencesController::setEditorSettings(const QVariantMap& settings)
{
    if (settings != editorSettings_)
        editorSettings_ = settings;
    // The wells are repainted even when the map is unchanged. setColor() emits nothing, so this
    // cannot loop back into colorUpdated().
    for (CKColorWell* well : wells_)
        well->setColor(colorForKey(editorSettings_, well->key()));
}

void CKEditorPreferencesController::colorUpdated(CKColorWell* well)
{
    // A well has already taken the chosen colour when it emits, so it is read from there.
    // resetColors() passes null: there is no single colour to copy, but the settings are still
    // handed over and the notification posted.
    if (well)
        setColorForKey(editorSettings_, well->color(), well->key());
    CKEditorController::sharedEditorController()->setEditorSettings(editorSettings_);
    NotificationCenter::defaultCenter().post(ColorsChangedNotification);
}

void CKEditorPreferencesController::resetColors()
{
    CKEditorController* editor = CKEditorController::sharedEditorController();
    editor->resetEditorColors();
    // The reset colours must be read back before colorUpdated() runs, or it would hand the old
    // copy to the editor and undo the reset.
    setEditorSettings(editor->editorSettings());
    colorUpdated(nullptr);
}
