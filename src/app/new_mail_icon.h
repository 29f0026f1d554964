#pragma once
// The tray icon: the plain envelope while nothing new waits, with a red
// badge holding the count of new messages ("99+" beyond that) when mail came.

#include <QIcon>

QIcon NewMailIcon(int newCount);
// The program's own icon, with its badge, for its notifications.
QIcon ProgramIcon();
