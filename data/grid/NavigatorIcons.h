#pragma once
// The record navigator's pictures, drawn here in the palette's text colour so
// that they read the same under every desktop theme (symbolic theme icons come
// out pale grey even when enabled, and some themes have no edit, post or
// cancel picture at all). Qt derives the disabled look from them.
// User-interface thread.

#include "data/grid/DBNavigator.h"

#include <QColor>
#include <QIcon>

QIcon NavigatorIcon(TNavigateBtn button, const QColor& color, int size = 16);
