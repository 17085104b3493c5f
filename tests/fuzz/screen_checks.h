// Checks on the screen, the console log and the folder's files after (and during) a program run.
#pragma once
#include <string>

// The layout of the two panes: row 11 is the separator (80 x 205 on black), row 25 stays blank,
// rows 1 to 10 (the modem pane) are black and rows 12 to 24 (the message pane) blue or red.
// After the closing sequence everything stands one row higher and rows 24 and 25 are blank.
// Gives what is wrong, or "".
std::string LayoutFault(bool closed);
// True once the separator stands (the panes are laid out).
bool SeparatorDrawn();

// No byte of the password range on the screen, in the console log or in any file of the folder.
// Gives where it was seen, or "".
std::string SecretSeen();
