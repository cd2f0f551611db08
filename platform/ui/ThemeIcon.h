#pragma once
// Icons from the desktop theme, made to read well on our tool bars. Many
// themes ship "symbolic" icons: one flat grey shape that the theme's own
// toolkit recolours at run time. Qt paints them as they are, light grey, so
// an enabled button looks disabled. ThemeIcon recolours such single-grey
// icons in the palette's text colour and leaves coloured icons alone; Qt
// derives the disabled look from the result. User-interface thread.

#include <QIcon>
#include <initializer_list>

// The first of `names` the theme has, recoloured when it is a flat grey shape;
// `fallback` when the theme has none of them.
QIcon ThemeIcon(std::initializer_list<const char*> names, const QIcon& fallback = QIcon());

// Without a desktop theme of its own (a bare X server, a test) the Adwaita
// theme is used, with Adwaita as the fallback of any theme. Every window that
// shows theme icons calls it before making them, so a dialog shown before the
// main window exists (the login at start) looks as it does later.
void UseFallbackIconTheme();
