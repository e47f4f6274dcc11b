/*
 * Makes two flat 136 x 200 pictures: a true-colour one filled with grey (160, 160, 164), and an
 * indexed one whose pixels all take entry 7 of a sixteen-entry black table.
 */
#include "assets/generate/cathedral.h"

namespace kvd::gen {

QImage DrawCathedralFull()
{
    QImage image(136, 200, QImage::Format_RGB888);
    image.fill(QColor(160, 160, 164));
    return image;
}

QImage DrawCathedral16()
{
    QImage image(136, 200, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 16; ++i)
        table.append(qRgb(0, 0, 0));
    image.setColorTable(table);
    image.fill(7u);
    return image;
}

} // namespace kvd::gen
