/*
 * Finds menus, toolbars, strings and other resources by id in tables that the program registers.
 * The registry holds plain pointers to resource sets, guarded by one mutex, and every typed lookup
 * goes through the same Find template. Registered sets are searched in the order they were added
 * and the library's own strings come last, so a program can replace a standard prompt by using its
 * id.
 */
#include "mfc/Resources.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "mfc/StandardIds.h"

namespace {

// The library's own prompts for its standard commands; a program's table comes first.
constexpr SStringResource kStandardStrings[] = {
    {ID_FILE_NEW, "Create a new document\nNew"},
    {ID_FILE_OPEN, "Open an existing document\nOpen"},
    {ID_FILE_CLOSE, "Close the active document\nClose"},
    {ID_FILE_SAVE, "Save the active document\nSave"},
    {ID_FILE_SAVE_AS, "Save the active document under a new name\nSave As"},
    {ID_EDIT_CLEAR, "Delete the selection\nDelete"},
    {ID_EDIT_COPY, "Copy the selection to the clipboard\nCopy"},
    {ID_EDIT_CUT, "Cut the selection to the clipboard\nCut"},
    {ID_EDIT_PASTE, "Insert the clipboard's contents\nPaste"},
    {ID_EDIT_SELECT_ALL, "Select everything\nSelect All"},
    {ID_EDIT_UNDO, "Undo the last action\nUndo"},
    {ID_EDIT_REDO, "Redo the last undone action\nRedo"},
    {ID_APP_ABOUT, "Show the program's name, version and copyright\nAbout"},
    {ID_APP_EXIT, "Quit the program\nExit"},
    {ID_HELP_INDEX, "List the help topics\nHelp Topics"},
    {ID_HELP_FINDER, "List the help topics\nHelp Topics"},
    {ID_NEXT_PANE, "Switch to the next pane\nNext Pane"},
    {ID_PREV_PANE, "Switch back to the previous pane\nPrevious Pane"},
    {AFX_IDS_IDLEMESSAGE, "Ready"},
};
constexpr SResourceSet kStandardResources{.strings = kStandardStrings};

struct SRegistry {
  std::mutex lock;
  std::vector<const SResourceSet*> sets;
};

// Built on first use, so a set can be registered from a static initialiser in another source file
// without depending on initialisation order.
SRegistry& Registry() {
  static SRegistry registry;
  return registry;
}

// The first entry with the id in the sets, in search order.
template <typename T>
const T* Find(UINT id, std::span<const T> SResourceSet::*table) {
  // The mutex is not recursive, so nothing called while it is held may come back into the
  // registry. The returned pointer is used after the lock is released, so a set's tables must stay
  // alive as long as their entries are in use.
  SRegistry& registry = Registry();
  std::lock_guard hold(registry.lock);
  auto search = [&](const SResourceSet* set) -> const T* {
    for (const T& entry : set->*table) {
      if (entry.id == id) return &entry;
    }
    return nullptr;
  };
  for (const SResourceSet* set : registry.sets) {
    if (const T* found = search(set)) return found;
  }
  return search(&kStandardResources);
}

}  // namespace

// Stores the pointer without taking ownership. Adding the same set twice keeps its first place in
// the search order.
void AfxAddResources(const SResourceSet* set) {
  if (set == nullptr) return;
  SRegistry& registry = Registry();
  std::lock_guard hold(registry.lock);
  if (std::find(registry.sets.begin(), registry.sets.end(), set) == registry.sets.end()) {
    registry.sets.push_back(set);
  }
}

void AfxRemoveResources(const SResourceSet* set) {
  SRegistry& registry = Registry();
  std::lock_guard hold(registry.lock);
  std::erase(registry.sets, set);
}

const SMenuResource* AfxFindMenu(UINT id) { return Find(id, &SResourceSet::menus); }
const SToolBarResource* AfxFindToolBar(UINT id) { return Find(id, &SResourceSet::toolbars); }
const SAccelTableResource* AfxFindAccelerators(UINT id) {
  return Find(id, &SResourceSet::accelerators);
}
const SDialogResource* AfxFindDialog(UINT id) { return Find(id, &SResourceSet::dialogs); }
const SIconResource* AfxFindIcon(UINT id) { return Find(id, &SResourceSet::icons); }

// The result tells whether the id exists, not whether it has text: an entry with null text gives
// true and an empty string.
bool AfxLoadString(UINT id, std::string* text) {
  const SStringResource* entry = Find(id, &SResourceSet::strings);
  text->assign(entry != nullptr && entry->text != nullptr ? entry->text : "");
  return entry != nullptr;
}

// Parts count from 0. For "Open an existing document\nOpen" and n = 1, the separator is found at
// 25, begin becomes 26 and the part is "Open"; n = 2 returns false with part empty. An empty part
// that does exist returns true. The two strings must be different objects, because part is cleared
// before text is read.
bool AfxExtractSubString(std::string* part, const std::string& text, int n, char sep) {
  part->clear();
  std::size_t begin = 0;
  for (int i = 0; i < n; ++i) {
    const std::size_t found = text.find(sep, begin);
    if (found == std::string::npos) return false;
    begin = found + 1;
  }
  const std::size_t end = text.find(sep, begin);
  part->assign(text, begin, end == std::string::npos ? std::string::npos : end - begin);
  return true;
}
