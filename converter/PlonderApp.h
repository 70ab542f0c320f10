#pragma once
// The converter's application object: sets the graph engine's switches when it is made, and
// opens the main window.

#include "appframe2/QuorvaneApp.h"

class CPlonderApp : public CQuorvaneEncodingApp {
 public:
  CPlonderApp();
  BOOL InitInstance() override;
};
