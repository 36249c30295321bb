#pragma once

// Enter on a focused button presses it, in every window of the desk, as agents know it from Windows: the
// desk's buttons are no dialog defaults, so without this Enter on a focused button did nothing. Installed
// once on the application; calling it again changes nothing.
void installEnterPressesButtons();
