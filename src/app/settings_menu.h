#pragma once
// The main window's "設定" button at the right of the top row, and its menu.
// For now it holds "ログイン時に起動"; more settings of the program belong
// in this menu too (the account dialog can add its action to it: find the
// button by its object name "settingsMenuBtn" and use its menu()).

class QToolButton;
class QWidget;

// Makes the button on window, placed, with its menu and actions wired.
QToolButton* MakeSettingsMenu(QWidget& window);
