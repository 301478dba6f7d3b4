/*
 * Keeps one ordered list of identifiers, shown_, and derives from it the toolbar's contents, the
 * check marks of the customise menu and the saved configuration. The constructor fills the list
 * from the user defaults, or from the defaults passed in, and builds the items. After that a
 * toggle in the menu reaches setItemShown, which edits the list, rebuilds the toolbar and saves.
 * Actions for real items stay in items_ across rebuilds, while separators and spaces are made anew
 * each time.
 */
#include "app/browsers/CustomizableToolbar.h"

#include "desktop/LocalizedStrings.h"
#include "engine/UserDefaults.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QToolButton>

CustomizableToolbar::CustomizableToolbar(const QString& identifier, const QStringList& allowed,
                                         const QStringList& defaults, ItemMaker maker, QWidget* parent)
    : QToolBar(parent), identifier_(identifier), allowed_(allowed), defaults_(defaults), maker_(std::move(maker))
{
    setObjectName(QStringLiteral("toolbar"));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(32, 32));
    setMovable(false);
    // A saved configuration keeps only the identifiers that are still allowed.
    const QVariantMap saved = NSUserDefaultsExtensions::dictionaryForKey(autosaveKey());
    // The test is for the key, not for a filled list: a saved list that is empty gives an empty
    // toolbar, not the defaults. Identifiers dropped here stay in the stored configuration until
    // the next save.
    if (saved.contains(QLatin1String(kToolbarItemIdentifiersKey))) {
        for (const QVariant& item : saved.value(QLatin1String(kToolbarItemIdentifiersKey)).toList()) {
            if (allowed_.contains(item.toString()))
                shown_ << item.toString();
        }
    } else {
        shown_ = defaults_;
    }
    // This calls the item maker before the constructor has returned, so the maker must use the
    // toolbar passed to it and not a pointer its owner has yet to set.
    rebuild();
}

QString CustomizableToolbar::autosaveKey() const { return QStringLiteral("NSToolbar Configuration ") + identifier_; }

bool CustomizableToolbar::isStandard(const QString& identifier)
{
    return identifier == QLatin1String(kToolbarCustomizeItemIdentifier) ||
           identifier == QLatin1String(kToolbarFlexibleSpaceItemIdentifier) ||
           identifier == QLatin1String(kToolbarSpaceItemIdentifier) ||
           identifier == QLatin1String(kToolbarSeparatorItemIdentifier);
}

QAction* CustomizableToolbar::itemAction(const QString& identifier) const
{
    // items_ also holds actions made just to title the menu, so being in the hash does not mean
    // being shown; shown_ decides.
    return shown_.contains(identifier) ? items_.value(identifier) : nullptr;
}

// Empties the toolbar and fills it again in the order of shown_. An action is made the first time
// it is needed and reused afterwards, so its connections and state outlast hiding and moving.
void CustomizableToolbar::rebuild()
{
    // QToolBar::clear only takes the actions off and does not delete them, which is what lets
    // those in items_ be added again below.
    clear();
    qDeleteAll(spacers_); // the separators and spaces (their widgets go with them)
    spacers_.clear();
    for (const QString& identifier : shown_) {
        if (identifier == QLatin1String(kToolbarSeparatorItemIdentifier)) {
            spacers_ << addSeparator();
        } else if (identifier == QLatin1String(kToolbarSpaceItemIdentifier)) {
            auto* space = new QWidget(this);
            space->setFixedWidth(16);
            spacers_ << addWidget(space);
        } else if (identifier == QLatin1String(kToolbarFlexibleSpaceItemIdentifier)) {
            auto* space = new QWidget(this);
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            spacers_ << addWidget(space);
        } else {
            QAction* action = items_.value(identifier);
            // Tested before the maker, so the maker is not asked for the customise item.
            if (!action && identifier == QLatin1String(kToolbarCustomizeItemIdentifier)) {
                action = new QAction(LocalizedString("kCustomizeToolbarKey"), this);
                action->setIcon(QIcon(QStringLiteral(":/korvane/32x32_Blue_Customize.svg")));
                connect(action, &QAction::triggered, this, [this] {
                    QMenu* menu = makeCustomizeMenu(this);
                    // Each opening builds a new menu and popup returns at once, so without this
                    // attribute closed menus would pile up under the toolbar.
                    menu->setAttribute(Qt::WA_DeleteOnClose);
                    menu->popup(mapToGlobal(QPoint(0, height())));
                });
            } else if (!action && maker_) {
                action = maker_(this, identifier);
            }
            // An identifier without an action stays in shown_, and so in the saved list; the maker
            // is asked again at the next rebuild.
            if (!action)
                continue;
            action->setObjectName(identifier);
            items_.insert(identifier, action);
            addAction(action);
        }
    }
}

void CustomizableToolbar::save() const
{
    QVariantList identifiers;
    for (const QString& identifier : shown_)
        identifiers << identifier;
    // Starts from the stored dictionary so that its other entries survive the save.
    QVariantMap configuration = NSUserDefaultsExtensions::dictionaryForKey(autosaveKey());
    configuration.insert(QLatin1String(kToolbarItemIdentifiersKey), identifiers);
    configuration.insert(QStringLiteral("TB Display Mode"), 1); // icon and label
    NSUserDefaultsExtensions::setObject(configuration, autosaveKey());
}

void CustomizableToolbar::setItemShown(const QString& identifier, bool shown)
{
    // An identifier that is not allowed, or is already in the wanted state, causes neither a
    // rebuild nor a save.
    if (!allowed_.contains(identifier) || shown == shown_.contains(identifier))
        return;
    if (!shown) {
        shown_.removeAll(identifier);
    } else {
        // After the nearest item that comes before it in the defaults and is shown.
        int at = 0;
        // With defaults A, B, C and A, C shown, showing B gives place 1, finds A at 0 and inserts
        // at 1: A, B, C. With no earlier default shown, the item goes to the front; one missing
        // from the defaults goes to the end. Standard items are passed over as anchors because
        // spaces and separators can repeat.
        const int place = defaults_.indexOf(identifier);
        for (int before = place - 1; before >= 0 && place >= 0; --before) {
            const int found = shown_.indexOf(defaults_[before]);
            if (found >= 0 && !isStandard(defaults_[before])) {
                at = found + 1;
                break;
            }
        }
        shown_.insert(place < 0 ? shown_.size() : at, identifier);
    }
    rebuild();
    save();
}

QMenu* CustomizableToolbar::makeCustomizeMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    for (const QString& identifier : allowed_) {
        // The spaces and separators may stand several times: they are not toggled.
        if (isStandard(identifier) && identifier != QLatin1String(kToolbarCustomizeItemIdentifier))
            continue;
        QString title;
        if (identifier == QLatin1String(kToolbarCustomizeItemIdentifier)) {
            title = LocalizedString("kCustomizeToolbarKey");
        } else {
            QAction* action = items_.value(identifier);
            // A hidden item may not have been made yet, but its text is needed for the title. It
            // goes into items_ so that showing it later uses this same action.
            if (!action && maker_) {
                action = maker_(this, identifier);
                if (action) {
                    action->setObjectName(identifier);
                    items_.insert(identifier, action);
                }
            }
            if (!action)
                continue;
            title = action->text();
        }
        QAction* toggle = menu->addAction(title);
        toggle->setObjectName(identifier);
        toggle->setCheckable(true);
        // Set before the connection below, or filling in the check mark would itself call
        // setItemShown.
        toggle->setChecked(shown_.contains(identifier));
        connect(toggle, &QAction::toggled, this, [this, identifier](bool on) { setItemShown(identifier, on); });
    }
    return menu;
}

void CustomizableToolbar::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeCustomizeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    // Accepting keeps the event from going on to the parent widget.
    event->accept();
}
