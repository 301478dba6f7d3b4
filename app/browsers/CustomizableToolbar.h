// A toolbar the user customises: its items come from a list of allowed identifiers (made by the
// owner's item maker, plus the standard customize, flexible space, space and separator items), it
// starts with the default identifiers, and its context menu (also opened by the customize item)
// shows or hides each allowed item. The identifiers shown, in order, are saved in the user
// defaults under "NSToolbar Configuration <identifier>" and read back when it is made.
//
// GUI thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QToolBar>

#include <functional>

class QMenu;

inline constexpr char kToolbarCustomizeItemIdentifier[] = "NSToolbarCustomizeToolbarItem";
inline constexpr char kToolbarFlexibleSpaceItemIdentifier[] = "NSToolbarFlexibleSpaceItem";
inline constexpr char kToolbarSpaceItemIdentifier[] = "NSToolbarSpaceItem";
inline constexpr char kToolbarSeparatorItemIdentifier[] = "NSToolbarSeparatorItem";
// The key of the shown identifiers inside the saved configuration.
inline constexpr char kToolbarItemIdentifiersKey[] = "TB Item Identifiers";

class CustomizableToolbar : public QToolBar
{
    Q_OBJECT
  public:
    // The owner's item for an identifier; null for one it does not know (no item is shown).
    using ItemMaker = std::function<QAction*(CustomizableToolbar* toolbar, const QString& identifier)>;

    CustomizableToolbar(const QString& identifier, const QStringList& allowed, const QStringList& defaults,
                        ItemMaker maker, QWidget* parent);

    // "NSToolbar Configuration <identifier>".
    QString autosaveKey() const;
    QStringList allowedItemIdentifiers() const { return allowed_; }
    // The identifiers shown, in order.
    QStringList itemIdentifiers() const { return shown_; }
    // The action standing for a shown item (null for the spaces and unknown identifiers).
    QAction* itemAction(const QString& identifier) const;
    // Shows or hides an allowed item (a shown one goes where the defaults put it) and saves.
    void setItemShown(const QString& identifier, bool shown);
    // The menu of the allowed items, each checked when shown; the caller owns it.
    QMenu* makeCustomizeMenu(QWidget* parent);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void rebuild();
    void save() const;
    static bool isStandard(const QString& identifier);

    QString identifier_;
    QStringList allowed_;
    QStringList defaults_;
    ItemMaker maker_;
    QStringList shown_;
    QHash<QString, QAction*> items_; // the maker's actions, made once
    QList<QAction*> spacers_;
};
