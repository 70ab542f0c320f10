#pragma once
// The conversion list as a report list (owner data): a row per item with its file, length,
// output and status. Broadcasts kSelectionChangedMessage (uikit/PanelMessages.h) when the
// selection changes, and follows its conversion list as it changes.
//
// Its operations (the window's commands call them without arguments): add files, add a folder
// (its media files, folders below included), remove the selected items, remove the converted
// ones, clear, properties, play; undo and redo of every change of the list; cut, copy and
// paste of items as file names (other programs' file lists paste as items too); select all;
// files and folders dropped on it are added.

#include <memory>
#include <string>
#include <vector>

#include "BasicUtils/Broadcaster.h"
#include "mediadata2/ConversionList.h"
#include "mfc/ListCtrl.h"

class CMediaConversionListControl : public CListCtrl, public CBroadcaster, public CListener {
 public:
  // acceptDrops: files and folders dropped on the list are added. undoable: changes can be
  // undone. audioOnly: folders give their sound files only, not their videos.
  CMediaConversionListControl(bool acceptDrops, bool undoable, bool audioOnly);
  ~CMediaConversionListControl() override;

  // The list shown; null shows none.
  void SetConversionList(CConversionList* list);
  CConversionList* GetConversionList() const { return m_list; }
  void SetupImageList();
  // Shown while the list is empty.
  void SetPrompt(const char* text) { SetEmptyText(text); }

  virtual void AddFiles();
  virtual void AddFolder();
  virtual void AddDvd();
  virtual void RemoveSelected();
  virtual void RemoveConverted();
  virtual void ClearList();
  // What the last addition did: "3 files added; 2 are in the list already"; empty for none.
  const std::string& GetAddNote() const { return m_addNote; }
  void ForgetAddNote() { m_addNote.clear(); }
  // Files and folders as from a drop or a paste: the folders' media files, files as they are;
  // files the list holds already are skipped. Answers how many items were added.
  int AddPaths(const std::vector<std::string>& paths);

  // The selected item's streams in a dialog.
  void RunPropertiesDialog();
  // The selected item's file with the desktop's player.
  void ShellOpen();

  // The first selected item, or null.
  CMediaConversionData* GetSelectedFile() const;
  std::vector<CMediaConversionData*> GetSelectedFiles() const;
  // The item shown on its own: the selected one when exactly one is, else null.
  CPersistObject* GetDisplayedObject() const;
  void SelectItem(const CMediaConversionData* item);

  // Texts of the selected item for the status bar; false when there is none.
  bool GetFileName(std::string& text) const;
  bool GetFileTypeText(std::string& text) const;
  bool GetVideoTrackText(std::string& text) const;
  bool GetAudioTrackText(std::string& text) const;

  bool CanUndo() const { return !m_undo.empty(); }
  bool CanRedo() const { return !m_redo.empty(); }
  void Undo();
  void Redo();
  void Copy();
  void Cut();
  void Paste();
  bool CanPaste() const;
  void SelectAll();

  // Where a picker opens: where the last one was left, else the user's Videos (or Music) folder.
  std::string StartFolder() const;
  void SetLastFolder(const std::string& folder);

  // The extensions Add Files offers and Add Folder and drops of folders take (lower case, with
  // the dot).
  std::vector<std::string> MediaExtensions() const;

  bool ListenToMessage(LONG code, void* p, void* q) override;

  enum EColumn { kColumnFile, kColumnDuration, kColumnOutput, kColumnStatus, kColumnCount };

 protected:
  void OnAttached() override;
  // A list narrower than its columns' widths shares its width among them.
  void OnSize(UINT type, int cx, int cy) override;
  void OnGetDispInfo(SListDispInfo* info) override;
  std::string OnGetInfoTip(int item, int subItem) override;
  void OnSelectionChanged() override;
  void OnItemActivate(int item) override;
  void OnDropFiles(const std::vector<std::string>& paths) override;
  // Delete removes the selected items.
  bool OnKeyDown(UINT virtualKey) override;
  // Before a change of the list: keeps what it holds for Undo.
  void RememberForUndo();
  // Adds `files` (checked, not yet held), selects them and answers how many.
  int AddFileItems(const std::vector<std::string>& files);

 private:
  void Reload();
  bool m_acceptDrops;
  bool m_undoable;
  bool m_audioOnly;
  CConversionList* m_list = nullptr;  // not owned
  std::vector<CConversionItems> m_undo;
  std::vector<CConversionItems> m_redo;
  std::unique_ptr<CImageList> m_images;
  std::string m_lastFolder;
  std::string m_addNote;
};
