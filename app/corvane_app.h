// The application object: runs the main dialog modally, then lets the
// process end.
#pragma once

class CCorvaneApp {
 public:
  int InitInstance();
};
