#pragma once

// Brings the program's open boxes and windows (every dialog shown now: the
// error boxes, the new-mail windows, the preferences sheet and what it
// opened, the about box) to the front: a minimised one is restored, each is
// raised, and the one that blocks the others (else the last) gets the
// focus. Gives how many there were. Main thread only.
//
// While one of them is open the tray takes no command, so a click on the
// icon comes here instead: nothing else would find a window that is hidden
// behind others or minimised.
int RaiseOpenWindows();
