#pragma once

// Connects the screens that lead to one another through factories (the intro to the main
// menu, the menu to the briefing, ...), so that no screen's file has to include every other
// screen. Runs once at launch, before the first screen is built.
void wireScreens();
// Only the screens that others open by name (Screens.h); wireScreens() does this too.
void registerScreens();
