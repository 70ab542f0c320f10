/*
 * Keeps handlers for commands, command updates and control notifications in three lists per object
 * and finds the one that answers a given id. The Map methods append entries; OnCmdMsg chooses the
 * list by its code and runs the newest entry that matches. CCmdUI::DoUpdate builds on this by
 * sending up to two messages for one id: an update request, then a query whether a command handler
 * exists.
 */
#include "mfc/CmdTarget.h"

#include <utility>

struct CCmdTarget::SHandlers {
  struct SCommand {
    UINT first;
    UINT last;
    std::function<void(UINT)> run;
  };
  struct SUpdate {
    UINT first;
    UINT last;
    std::function<void(CCmdUI*)> run;
  };
  struct SNotify {
    UINT id;
    int code;
    std::function<void(void*)> run;
  };
  std::vector<SCommand> commands;
  std::vector<SUpdate> updates;
  std::vector<SNotify> notifies;

  // The last registration wins: derived classes register after their bases.
  template <typename T, typename Match>
  static const T* Last(const std::vector<T>& entries, Match match) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (match(*it)) return &*it;
    }
    return nullptr;
  }
};

void CCmdUI::Enable(BOOL on) {
  m_bEnabled = on;
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) { m_nCheck = check; }

void CCmdUI::SetRadio(BOOL on) { SetCheck(on ? 1 : 0); }

void CCmdUI::SetText(LPCSTR) {}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  if (target == nullptr) return FALSE;
  // Cleared first so that only an Enable call made during this update counts; a CCmdUI used for
  // several items would otherwise carry the flag over from the item before.
  m_bEnableChanged = FALSE;
  const BOOL answered = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  if (!m_bEnableChanged && disableIfNoHandler) {
    // A command nobody would run is shown disabled; one with a handler is enabled.
    SCmdHandlerInfo info;
    // Passing info makes this a query: OnCmdMsg answers TRUE for a mapped command without running
    // it.
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, nullptr, &info));
  }
  // Tells whether an update handler ran, not whether the item is enabled: a command with only a
  // MapCommand entry is enabled above and still answers FALSE.
  return answered;
}

CCmdTarget::CCmdTarget() : m_handlers(std::make_unique<SHandlers>()) {}

CCmdTarget::~CCmdTarget() = default;

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, SCmdHandlerInfo* handlerInfo) {
  if (code == CN_COMMAND) {
    const auto* entry = SHandlers::Last(
        m_handlers->commands, [id](const auto& e) { return id >= e.first && id <= e.last; });
    if (entry == nullptr) return FALSE;
    if (handlerInfo != nullptr) {
      handlerInfo->target = this;
      return TRUE;
    }
    entry->run(id);
    return TRUE;
  }
  if (code == CN_UPDATE_COMMAND_UI) {
    const auto* entry = SHandlers::Last(
        m_handlers->updates, [id](const auto& e) { return id >= e.first && id <= e.last; });
    if (entry == nullptr || extra == nullptr) return FALSE;
    entry->run(static_cast<CCmdUI*>(extra));
    return TRUE;
  }
  // Any other code is a control's notification. Id and code must both match exactly; there are no
  // ranges here.
  const auto* entry = SHandlers::Last(
      m_handlers->notifies, [id, code](const auto& e) { return e.id == id && e.code == code; });
  if (entry == nullptr) return FALSE;
  if (handlerInfo != nullptr) {
    handlerInfo->target = this;
    return TRUE;
  }
  entry->run(extra);
  return TRUE;
}

void CCmdTarget::MapCommand(UINT id, std::function<void()> handler) {
  // A single id is stored as a range of one, so the lookup needs only one kind of entry; the
  // wrapper drops the id the handler does not take.
  m_handlers->commands.push_back({id, id, [run = std::move(handler)](UINT) { run(); }});
}

void CCmdTarget::MapCommandRange(UINT first, UINT last, std::function<void(UINT)> handler) {
  m_handlers->commands.push_back({first, last, std::move(handler)});
}

void CCmdTarget::MapUpdate(UINT id, std::function<void(CCmdUI*)> handler) {
  m_handlers->updates.push_back({id, id, std::move(handler)});
}

void CCmdTarget::MapUpdateRange(UINT first, UINT last, std::function<void(CCmdUI*)> handler) {
  m_handlers->updates.push_back({first, last, std::move(handler)});
}

void CCmdTarget::MapNotify(UINT id, int code, std::function<void(void*)> handler) {
  m_handlers->notifies.push_back({id, code, std::move(handler)});
}
