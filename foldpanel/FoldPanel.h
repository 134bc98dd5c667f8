// The include name that forms designed with the fold panel use (Designer's includeFile).
#ifndef TAVROSA_FOLDPANEL_FOLDPANEL_H
#define TAVROSA_FOLDPANEL_FOLDPANEL_H

#include "fold_panel.h"

#endif
