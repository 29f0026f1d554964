#include "app/new_mail_icon.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

using namespace Qt::Literals::StringLiterals;

// The icons live in a static library: their resource must be asked for.
static void LoadIconResource()
{
    Q_INIT_RESOURCE(tovik);
}

namespace {

// Trays ask for 16 to 24 pixels, some for more: each size is drawn on its
// own, so that the figure stays sharp.
constexpr int kSizes[] = {16, 22, 24, 32, 48};

QPixmap WithBadge(const QPixmap& plain, int size, const QString& count)
{
    QPixmap pixmap = plain.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Large enough to read at 16 pixels: two thirds of the icon's height,
    // wider for more digits, in the top right corner.
    const qreal height = size * 0.66;
    const qreal width = count.size() == 1 ? height : std::min<qreal>(size, height * (0.45 + 0.3 * count.size()));
    const QRectF badge(size - width, 0, width, height);
    painter.setPen(QPen(Qt::white, std::max(1.0, size / 24.0)));
    painter.setBrush(QColor(0xe8, 0x47, 0x3c));
    painter.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), height / 2, height / 2);
    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(7, static_cast<int>(height * (count.size() > 2 ? 0.55 : 0.72))));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, count);
    return pixmap;
}

}  // namespace

QIcon NewMailIcon(int newCount)
{
    LoadIconResource();
    const QPixmap plain(u":/icons/tovik-idle-48.png"_s);
    if (newCount <= 0)
        return QIcon(plain);
    const QString count = newCount > 99 ? u"99+"_s : QString::number(newCount);
    QIcon icon;
    for (const int size : kSizes)
        icon.addPixmap(WithBadge(plain, size, count));
    return icon;
}

QIcon ProgramIcon()
{
    LoadIconResource();
    return QIcon(u":/icons/tovik-48.png"_s);
}
