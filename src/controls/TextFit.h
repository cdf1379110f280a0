#pragma once
// Controls placed at fixed pixels (the pages, dialogs and bars laid out by hand) keep their
// places unless a text needs more room in the font at hand: then the text wins. UI thread.
#include <QSize>

class QWidget;

// The size a label, check box, radio, button or group title needs to show its own text whole
// in its own font (the style's indicator and margins included); empty for one without a text
// (and for a label that wraps its lines).
QSize TextNeed(const QWidget* w);

// Widens every text control among parent's children that is narrower (or lower) than its text
// needs. The controls right of it on its line move right as far as needed, keeping their gap
// up to a few pixels; controls that shared a left edge keep sharing one. A group box grows round
// what it holds and pushes what lies right of it. Returns the size the children now cover.
QSize FitTextsInPlace(QWidget* parent);
