#pragma once
// Puts the parameter views into the main window's view registry: user (1, 2),
// work intensity (3, 4), administrator (5, 6), calibration (utility 2) and
// mode (utility 10). Each view asks for its commands through the window's
// operation engine. Call once before the main window switches views.
void RegisterParamViews();
