#pragma once
// A modal box that shows a text a person may read, select and copy: properties, lists of what
// the build supports, help. HTML text is shown formatted, with its links opened outside.

#include <string>

#include "mfc/Dialog.h"

class CTextDialog : public CDialog {
 public:
  CTextDialog(CWnd* owner, std::string title, std::string text, bool html = false);

 protected:
  BOOL OnInitDialog() override;

 private:
  std::string m_title;
  std::string m_text;
  bool m_html;
};

// Shows the text until the user closes it.
void RunTextDialog(CWnd* owner, const char* title, const std::string& text, bool html = false);
