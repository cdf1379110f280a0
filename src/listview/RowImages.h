#pragma once
// The pictures every report list shares: the row status strip (not pinged, passed, failed),
// the plain state picture and the two header sort arrows.
#include <QImage>
#include <QPixmap>

class CImageList;

// Three 16x16 status pictures on a magenta ground (bitmap 148).
QImage RowImageStrip();
// One plain state picture on a red ground (bitmap 150).
QImage StateImageStrip();
// Both image lists as the lists load them: magenta and red transparent.
void LoadRowImages(CImageList& small, CImageList& state);
// The header arrow of an ascending (bitmap 160) or descending (bitmap 161) sort.
QPixmap SortArrow(bool ascending);
